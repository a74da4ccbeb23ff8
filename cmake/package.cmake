# The Debian package (scripts/package.sh): what `cmake --install` puts under
# a prefix, under /usr. Its dependencies are what dpkg-shlibdeps finds the
# player and its FFmpeg module linked with, never a list kept by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGE_CONTACT "Tessaly developers <maintainers@tessaly.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bit-perfect console music player")
# The synopsis, then the long description (CPack indents its lines).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tessaly plays the audio files of one directory to the ALSA device
default at their own sample rate and channel count, without resampling or
mixing: PCM files through FFmpeg, internet radio, WavPack (also WavPack
DSD), and DSD from DSF, DSDIFF (plain and DST) and SACD disc images, sent
as DoP, as native DSD or converted to PCM. A running player can be driven
from outside its terminal with tessaly --send and tessaly --status.")
include(CPack)
