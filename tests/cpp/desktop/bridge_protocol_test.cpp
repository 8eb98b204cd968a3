// Messages the page posts to native code: what is carried, what is refused, what is dropped.
#include "bridge_protocol.hpp"

#include <gtest/gtest.h>

namespace lf::desktop {
namespace {

using Kind = PageMessage::Kind;

struct MessageCase {
    const char* label;
    const char* text;
    Kind kind;
    long long id;
    const char* name_or_title;  // command name for invoke, title for the picker
    const char* message;        // refusal message, or nullptr when none is expected
};

class PageMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PageMessages, AreReadAsExpected) {
    const MessageCase& c = GetParam();
    PageMessage m = parse_page_message(c.text);
    EXPECT_EQ(m.kind, c.kind);
    if (c.kind != Kind::malformed && c.kind != Kind::trace && c.kind != Kind::drag) {
        EXPECT_EQ(m.id, c.id);
    }
    if (c.kind == Kind::invoke) {
        EXPECT_EQ(m.name, c.name_or_title);
    }
    if (c.kind == Kind::open_folder) {
        EXPECT_EQ(m.title, c.name_or_title);
    }
    if (c.message) {
        EXPECT_EQ(m.text, c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, PageMessages,
    ::testing::Values(
        MessageCase{"invoke", R"({"kind":"invoke","id":7,"command":"get_state","args":{}})", Kind::invoke, 7,
                    "get_state", nullptr},
        // Letter case is kept: the table decides that Get_State is not a command.
        MessageCase{"invoke_case_kept", R"({"kind":"invoke","id":8,"command":"Get_State","args":{}})", Kind::invoke, 8,
                    "Get_State", nullptr},
        MessageCase{"args_not_object", R"({"kind":"invoke","id":3,"command":"install_plugin","args":["x"]})",
                    Kind::refused, 3, "",
                    "invalid args for command `install_plugin`: the arguments must be a JSON object"},
        MessageCase{"args_missing", R"({"kind":"invoke","id":4,"command":"get_state"})", Kind::refused, 4, "",
                    "invalid args for command `get_state`: the arguments must be a JSON object"},
        MessageCase{"no_command", R"({"kind":"invoke","id":5,"args":{}})", Kind::refused, 5, "",
                    "The call names no command."},
        MessageCase{
            "folder_picker",
            R"({"kind":"dialog","id":9,"options":{"type":"open","directory":true,"multiple":false,"title":"Pick"}})",
            Kind::open_folder, 9, "Pick", nullptr},
        MessageCase{"folder_picker_type_defaults_to_open",
                    R"({"kind":"dialog","id":10,"options":{"directory":true,"title":"T"}})", Kind::open_folder, 10, "T",
                    nullptr},
        MessageCase{"file_picker_refused", R"({"kind":"dialog","id":11,"options":{"type":"open","directory":false}})",
                    Kind::refused, 11, "", "This window may only open the folder picker."},
        MessageCase{"multiple_refused", R"({"kind":"dialog","id":12,"options":{"directory":true,"multiple":true}})",
                    Kind::refused, 12, "", "This window may only open the folder picker."},
        MessageCase{"message_dialog_refused",
                    R"({"kind":"dialog","id":13,"options":{"type":"message","directory":true}})", Kind::refused, 13, "",
                    "This window may only open the folder picker."},
        MessageCase{"save_dialog_refused", R"({"kind":"dialog","id":14,"options":{"type":"save","directory":true}})",
                    Kind::refused, 14, "", "This window may only open the folder picker."},
        MessageCase{"directory_as_text_refused", R"({"kind":"dialog","id":15,"options":{"directory":"true"}})",
                    Kind::refused, 15, "", "This window may only open the folder picker."},
        MessageCase{"other_facility_refused", R"({"kind":"shell-open","id":16,"url":"https://x.test"})", Kind::refused,
                    16, "", "This window may not use `shell-open`."},
        MessageCase{"trace", R"({"kind":"trace","text":"settled 1 ok"})", Kind::trace, 0, "", "settled 1 ok"},
        // A press on the drag area needs no answer, so it carries no id.
        MessageCase{"drag", R"({"kind":"drag"})", Kind::drag, 0, "", nullptr},
        MessageCase{"no_id", R"({"kind":"invoke","command":"get_state","args":{}})", Kind::malformed, 0, "", nullptr},
        MessageCase{"id_zero", R"({"kind":"invoke","id":0,"command":"get_state","args":{}})", Kind::malformed, 0, "",
                    nullptr},
        MessageCase{"id_text", R"({"kind":"invoke","id":"1","command":"get_state","args":{}})", Kind::malformed, 0, "",
                    nullptr},
        MessageCase{"not_json", "get_state", Kind::malformed, 0, "", nullptr},
        MessageCase{"not_object", "[1,2]", Kind::malformed, 0, "", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BridgeTrace, HidesSecretValuesAtAnyDepthAndKeepsTheRest) {
    json args = json::parse(
        R"({"canvasUrl":"https://school.test","token":"abc123","nested":{"apiKey":"k","list":[{"password":"p"}]},"empty":null})");
    json shown = redact_for_trace(args);
    EXPECT_EQ(shown["canvasUrl"], "https://school.test");
    EXPECT_EQ(shown["token"], "[hidden]");
    EXPECT_EQ(shown["nested"]["apiKey"], "[hidden]");
    EXPECT_EQ(shown["nested"]["list"][0]["password"], "[hidden]");
    EXPECT_TRUE(shown["empty"].is_null());
    EXPECT_EQ(shown.dump().find("abc123"), std::string::npos);
}

}  // namespace
}  // namespace lf::desktop
