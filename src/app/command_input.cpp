// Standard input read without stdio's hidden buffer, and the choice between
// typed words and words sent through the control socket.
#include "app/command_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "app/control_socket.hpp"
#include "console/commands.hpp"

terminal_buffer::terminal_buffer() : previous_(std::cin.rdbuf(this)) {}

terminal_buffer::~terminal_buffer()
{
    std::cin.rdbuf(previous_);
}

terminal_buffer::int_type terminal_buffer::underflow()
{
    for (;;) {
        const ssize_t n = ::read(0, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(buffer_[0]);
    }
}

command_input::command_input(terminal_buffer& typed, control_server* outside)
    : typed_(typed), outside_(outside && outside->listening() ? outside : nullptr)
{
}

command_input::~command_input()
{
    finish_sent();
}

void command_input::finish_sent()
{
    if (!sent_)
        return;
    send_all(sent_->client.get(), control_done_answer);  // a sender that has gone is not told
    sent_.reset();
}

bool command_input::next_word(std::string& last_command, std::string& word)
{
    if (sent_ && sent_next_ < sent_->words.size()) {
        word = sent_->words[sent_next_++];
        last_command = word;
        return true;
    }
    finish_sent();
    // Typed text already read in goes first; otherwise whichever of the
    // terminal and the socket has something. A typed word is then read
    // whole, however its bytes arrive.
    while (outside_ && typed_.buffered() == 0) {
        pollfd fds[2] = {{0, POLLIN, 0}, {outside_->wake_fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            if ((sent_ = outside_->take())) {
                sent_next_ = 0;
                return next_word(last_command, word);
            }
        }
        if (fds[0].revents)
            break;
    }
    return read_command_word(std::cin, last_command, word);
}
