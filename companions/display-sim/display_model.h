// The simulated customer display: what it shows, the parsing of the five
// fixed-width commands, and the screen drawn as UTF-8 text. No sockets here.
#pragma once

#include <string>

struct Screen {
    bool form_shown = false;
    bool has_product = false;
    std::string product_text;  // code page 936 bytes, padding removed
    std::string amount;        // "12.34"
    int first_code = 0, number = 0, second_code = 0;
    std::string short_text;
    bool has_text = false;
    int first_number = 0, second_number = 0, text_size = 0;
    std::string text;
    bool has_balance = false;
    std::string amounts[3];
    int commands = 0;          // commands shown so far
};

// How many bytes the command at the start of bytes takes: 0 when fewer than
// its head (20 bytes) have come, -1 when the head is not "CMD " with one of
// the five names.
int command_length(const char *bytes, int count);

// Applies one whole command to the screen. A field that does not hold what
// its command puts there leaves the screen as it was and returns false with
// the reason.
bool apply_display_command(Screen &screen, const char *bytes, int length, std::string &error);

// The screen as the customer sees it, UTF-8, one line per area.
std::string render_screen(const Screen &screen);
