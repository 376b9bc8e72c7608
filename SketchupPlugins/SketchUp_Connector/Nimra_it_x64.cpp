// The Ruby face of the bridge: module TheNimra_it, class IPC, and the methods
// that SketchUp's Ruby code calls to take what Corvane sent.

#include "LocalPipe.h"
#include "PipeClient.h"

#include <ruby.h>

#include <atomic>
#include <string>

namespace {

void clearError()
{
    rb_set_errinfo(Qnil);
}

VALUE requireJson(VALUE)
{
    return rb_require("json");
}

// The message reaches JSON.parse as a string value; it is never pasted into
// Ruby source.
VALUE parseJson(VALUE text)
{
    const VALUE json = rb_const_get(rb_cObject, rb_intern("JSON"));
    return rb_funcall(json, rb_intern("parse"), 1, text);
}

// rb_string_value_cstr raises for a text with a NUL byte; that error, too, must
// stay inside kivProcess.
VALUE checkCString(VALUE text)
{
    rb_string_value_cstr(&text);
    return text;
}

void setMember(const char *global, VALUE object, const char *key)
{
    rb_gv_set(global, rb_hash_aref(object, rb_str_new_cstr(key)));
}

void evaluate(VALUE script)
{
    int state = 0;
    rb_protect(checkCString, script, &state);
    if (state == 0)
        rb_eval_string_protect(rb_string_value_cstr(&script), &state);
    RB_GC_GUARD(script);
    if (state != 0)
        clearError();
}

VALUE kivProcess(VALUE)
{
    std::string message;
    if (!PipeClient::instance().takeNextMessage(&message))
        return Qfalse;

    int state = 0;
    rb_protect(requireJson, Qnil, &state);
    VALUE parsed = Qnil;
    if (state == 0)
        parsed = rb_protect(parseJson, rb_utf8_str_new(message.data(), static_cast<long>(message.size())), &state);
    if (state != 0) {
        clearError();
        return Qtrue;
    }
    if (!RB_TYPE_P(parsed, T_HASH))
        return Qtrue;

    rb_gv_set("$kivJson", parsed);
    setMember("$kivJsonCmd", parsed, "cmd");
    setMember("$kivJsonData", parsed, "data");
    setMember("$kivJsonScript", parsed, "script");

    if (!RB_TYPE_P(rb_gv_get("$kivJsonCmd"), T_STRING))
        return Qtrue;
    if (RB_TYPE_P(rb_gv_get("$kivJsonData"), T_STRING)) {
        rb_eval_string_protect("$kiv_importStatus = Sketchup.active_model.import($kivJsonData, false)", &state);
        if (state != 0)
            clearError();
    }
    const VALUE script = rb_gv_get("$kivJsonScript");
    if (RB_TYPE_P(script, T_STRING))
        evaluate(script);
    return Qtrue;
}

VALUE kivIsConnected(VALUE)
{
    return PipeClient::instance().isConnected() ? Qtrue : Qfalse;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void Init_Nimra_it_x64(void)
{
    // Loaded a second time under another name, the extension must not start a
    // second reader on the same client.
    static std::atomic<bool> readerStarted { false };
    PipeClient &client = PipeClient::instance();
    if (!readerStarted.exchange(true))
        LocalPipe::startThread(PipeReaderThread, &client);

    const VALUE module = rb_define_module("TheNimra_it");
    const VALUE ipc = rb_define_class_under(module, "IPC", rb_cObject);
    rb_define_method(ipc, "kivProcess", kivProcess, 0);
    rb_define_method(ipc, "kivIsConnected", kivIsConnected, 0);
}
