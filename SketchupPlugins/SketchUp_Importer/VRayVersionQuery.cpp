#include "VRayVersionQuery.h"

#include <ruby.h>

#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>

namespace {

// Inside SketchUp the interpreter is already running; a host without one (our own host
// program, the tests) gets one started here, once, with RUBYLIB honoured as the ruby
// program honours it, so that a stand-in "sketchup" library can be put on the path.
bool ensureInterpreter()
{
    static int state = -1; // -1 not tried, 0 unusable, 1 running
    if (state >= 0)
        return state == 1;
    state = 0;
    if (ruby_native_thread_p()) { // the host's own interpreter
        state = 1;
        return true;
    }
    // Starting an interpreter installs its own signal handlers; the host's process keeps
    // its own (a plug-in must not take Ctrl-C, SIGPIPE or SIGCHLD from it).
    static const int kHostSignals[] = {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                       SIGUSR2, SIGBUS, SIGSEGV, SIGPIPE, SIGCHLD};
    constexpr std::size_t kCount = sizeof kHostSignals / sizeof kHostSignals[0];
    struct sigaction hostActions[kCount];
    for (std::size_t i = 0; i < kCount; ++i)
        sigaction(kHostSignals[i], nullptr, &hostActions[i]);
    VALUE stackBase = Qnil;
    ruby_init_stack(&stackBase);
    const int setup = ruby_setup();
    for (std::size_t i = 0; i < kCount; ++i)
        sigaction(kHostSignals[i], &hostActions[i], nullptr);
    if (setup != 0)
        return false;
    // The interpreter's state and threads live in libruby: keep the library mapped even
    // when the host unloads this plug-in.
    Dl_info library{};
    if (dladdr(reinterpret_cast<void *>(&ruby_setup), &library) && library.dli_fname)
        dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    ruby_init_loadpath();
    if (const char *rubyLib = std::getenv("RUBYLIB"))
        ruby_incpush(rubyLib);
    state = 1;
    return true;
}

constexpr const char kVersionScript[] =
    "require 'sketchup'\n"
    "vray = Sketchup.extensions.find { |e| e.name == 'V-Ray for SketchUp' }\n"
    "(vray && vray.version.to_f <= 3.6) ? 36000.0 : 42002.0\n";

} // namespace

double queryVRayVersion()
{
    if (!ensureInterpreter())
        return kVRayVersionCurrent;
    int state = 0;
    const VALUE answer = rb_eval_string_protect(kVersionScript, &state);
    if (state != 0 || !RB_FLOAT_TYPE_P(answer)) {
        rb_set_errinfo(Qnil);
        return kVRayVersionCurrent;
    }
    return RFLOAT_VALUE(answer);
}
