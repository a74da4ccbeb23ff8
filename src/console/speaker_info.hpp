#pragma once
// The file information's lines on speakers: which speaker each channel of
// the source is meant for and the order the device was given them.

// Prints, each line after a line end, the source's speakers and, when the
// device took them in another order, that order; when the source order was
// kept for want of a map or a layout, why. Mono and stereo sent as they
// come show nothing.
void show_speaker_order();
