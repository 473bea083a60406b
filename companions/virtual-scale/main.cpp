// virtual-scale: a retail scale on a TCP port, speaking SMA (or SICS), with a
// script of what happens on its platform. With socat in front of it, it is a
// scale on a serial port.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common/device_log.h"
#include "common/usage.h"
#include "virtual_scale.h"

namespace {

const char USAGE[] =
    "usage: virtual-scale [--sics] [--port N] [--script FILE] [--help]\n"
    "\n"
    "A virtual retail scale of 15 kg x 5 g on 127.0.0.1:9102 (or --port), speaking\n"
    "SMA (or with --sics the SICS commands). It prints each command it is sent\n"
    "with its answer.\n"
    "\n"
    "Script: one step a line; '#' starts a comment.\n"
    "  load KG      the whole load on the platform\n"
    "  motion N     in motion for the next N weight requests\n"
    "  tare KG      the tare in effect\n"
    "A step 'after CMD STEP' waits until the scale has answered the command CMD\n"
    "(\"W\", \"Z\", \"T\"...), the next one after the step before it; a step\n"
    "without 'after' acts with the one before it (the first ones at start).\n"
    "Example, a bowl that is tared and then filled:\n"
    "  load 0.120\n"
    "  after T load 0.620\n";

// One script line. A step with an empty after acts together with the step before it, and at start
// only if no earlier step has an after.
struct Step {
    std::string after;  // empty: at start
    std::string action;
    double value = 0;
};

// Appends the steps in file order and gives up at the first bad line. The steps read up to then
// stay in the vector, so the caller must not use it after false.
bool read_script(const char *path, std::vector<Step> &steps)
{
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "virtual-scale: cannot read %s\n", path);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        Step step;
        std::string word;
        if (!(words >> word))
            continue;
        // An 'after' without a command or a step behind it leaves an empty action, which the check
        // below refuses.
        if (word == "after" && !(words >> step.after >> word))
            word.clear();
        step.action = word;
        if ((word != "load" && word != "motion" && word != "tare") || !(words >> step.value)) {
            fprintf(stderr, "virtual-scale: %s:%d: not a step: %s\n", path, number, line.c_str());
            return false;
        }
        steps.push_back(step);
    }
    return true;
}

// The last branch can take the tare for granted because read_script lets through just three
// actions. A motion count loses its fraction: 2.9 becomes 2.
void take(VirtualScale &scale, const Step &step)
{
    if (step.action == "load")
        scale.set_load(step.value);
    else if (step.action == "motion")
        scale.set_motion((int)step.value);
    else
        scale.set_tare(step.value);
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    ScaleDialect dialect = ScaleDialect::Sma;
    int port = 9102;
    const char *script = nullptr;
    // A --port or --script that comes last has no value to take, so it ends in usage_exit like an
    // unknown word.
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--sics"))
            dialect = ScaleDialect::Sics;
        else if (!strcmp(argv[i], "--port") && i + 1 < argc)
            port = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--script") && i + 1 < argc)
            script = argv[++i];
        else
            return usage_exit(argv[i], USAGE);
    }
    static std::vector<Step> steps;
    if (script && !read_script(script, steps))
        return 2;
    static VirtualScale scale(dialect, port);
    if (!scale.listening()) {
        fprintf(stderr, "virtual-scale: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // Index of the first step not yet taken. It is static, like steps and scale, so that the
    // lambda below can use it without a capture.
    static size_t next = 0;
    for (; next < steps.size() && steps[next].after.empty(); ++next)
        take(scale, steps[next]);
    // Told on the scale's thread, outside its lock: a step changes the
    // platform before the answer leaves.
    scale.set_on_command([](const std::string &command, const std::string &answer) {
        printf("virtual-scale: asked %-12s answered %s\n", command.c_str(),
               answer.empty() ? "nothing" : shown_bytes(answer).c_str());
        // One command releases one 'after' step and the steps without 'after' that follow it, so
        // two 'after W' steps in a row need two W. In the usage example, T is answered for 0.120
        // kg, and the load is 0.620 kg by the time that answer is sent.
        if (next < steps.size() && steps[next].after == command)
            for (take(scale, steps[next++]); next < steps.size() && steps[next].after.empty();)
                take(scale, steps[next++]);
    });
    printf("virtual-scale: listening on 127.0.0.1:%d, %s\n", scale.port(),
           dialect == ScaleDialect::Sma ? "SMA" : "SICS");
    for (;;)
        Sleep(INFINITE);
}
