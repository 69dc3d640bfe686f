// A panel file that cannot be used is a failed load with a one-line message
// naming the file and the fault; relative names follow the search path.
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds panel files as XML text, writes them to the test temporary directory and hands their
// paths to LoadPanel, then checks the returned code and what was printed on standard error. form
// wraps the controls that button, nested and padded supply, and writeFile turns the text into a
// path. The failure table runs first, and files that must load follow it, so a rule that rejected
// everything would show. The other tests cover the lookup of bare names and the list that
// TkPanelSearchPath reports.
class LoadFailures : public ToolkitTest {};

// The controls go in verbatim under the Panel widget, so whatever the caller passes decides
// whether the result is well formed.
std::string form(const std::string& controls) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
           " <widget class=\"QWidget\" name=\"Panel\">\n" +
           controls + " </widget>\n</ui>\n";
}

// The widget name joins id and callback, giving b2_onCommit and b2_onTick for two buttons with id
// 2. They differ in name, so the duplicate case rests on ctrlId alone. cls and kind default to a
// matching pair; a case overrides one to get an unknown class or a mismatch.
std::string button(int id, const std::string& callback, const std::string& cls = "QPushButton",
                   const std::string& kind = "button") {
    return "  <widget class=\"" + cls + "\" name=\"b" + std::to_string(id) + "_" + callback +
           "\">\n"
           "   <property name=\"ctrlId\" stdset=\"0\"><number>" +
           std::to_string(id) +
           "</number></property>\n"
           "   <property name=\"ctrlKind\" stdset=\"0\"><string>" +
           kind +
           "</string></property>\n"
           "   <property name=\"callback\" stdset=\"0\"><string>" +
           callback +
           "</string></property>\n"
           "  </widget>\n";
}

std::string writeFile(const std::string& name, const std::string& content) {
    const fs::path path = fs::path(testing::TempDir()) / name;
    // The temporary stream closes at the end of this statement, so the content is on disk before a
    // caller loads the path.
    std::ofstream(path) << content;
    return path.string();
}

// Widgets nested `depth` deep, as a hostile file in the working folder could be.
std::string nested(int depth) {
    std::string xml;
    // All the opening tags come before any closing tag, which makes each widget the child of the
    // one before it instead of its sibling.
    for (int i = 0; i < depth; ++i) xml += "<widget class=\"QWidget\">";
    for (int i = 0; i < depth; ++i) xml += "</widget>";
    return form(xml);
}

// A well-formed panel padded with a comment to more than `bytes`.
std::string padded(size_t bytes) { return form("<!-- " + std::string(bytes, 'x') + " -->\n"); }

TEST_F(LoadFailures, UnusableFilesFailWithAClearMessage) {
    const std::string good = form(button(2, "onCommit"));
    const struct {
        const char* file;
        std::string content;  // empty: the file does not exist
        // Only tk_panel_two.uir asks for a panel other than 1; its content is the good form, so
        // the number is what gets refused.
        int panelId;
        int code;
        const char* fault;
    } cases[] = {
        {"tk_missing.uir", "", 1, TK_ERR_FILE_NOT_FOUND, "not found"},
        {"tk_malformed.uir", good.substr(0, good.size() / 2), 1, TK_ERR_BAD_FILE, "malformed"},
        {"tk_not_a_form.uir", "<html><body/></html>", 1, TK_ERR_BAD_FILE, "not a panel file"},
        {"tk_unknown_callback.uir", form(button(2, "noSuchCallback")), 1, TK_ERR_BAD_FILE, "noSuchCallback"},
        {"tk_duplicate.uir", form(button(2, "onCommit") + button(2, "onTick")), 1, TK_ERR_BAD_FILE,
         "duplicate control id 2"},
        {"tk_panel_two.uir", good, 2, TK_ERR_BAD_ARGUMENT, "panel 2"},
        {"tk_unknown_class.uir", form(button(2, "onCommit", "QFancyKnob")), 1, TK_ERR_BAD_FILE, "QFancyKnob"},
        {"tk_kind_mismatch.uir", form(button(2, "onCommit", "QPushButton", "numeric")), 1, TK_ERR_BAD_FILE,
         "cannot be a numeric"},
        {"tk_bad_id.uir", form(button(0, "onCommit")), 1, TK_ERR_BAD_FILE, "invalid ctrlId"},
        {"tk_timer_interval.uir", form(button(2, "onTick", "QWidget", "timer")), 1, TK_ERR_BAD_FILE, "interval"},
        // Deep enough to overflow the stack of a recursive reader.
        {"tk_too_deep.uir", nested(50000), 1, TK_ERR_BAD_FILE, "nested more than 64 deep"},
        {"tk_too_large.uir", padded(5u << 20), 1, TK_ERR_BAD_FILE, "larger than 4 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A case with empty content gets a path in the same directory but no file is written
        // there.
        const std::string path =
            c.content.empty() ? (fs::path(testing::TempDir()) / c.file).string() : writeFile(c.file, c.content);
        // Capturing restarts for each case, so err holds the output of this one load.
        testing::internal::CaptureStderr();
        EXPECT_EQ(LoadPanel(0, path.c_str(), c.panelId), c.code);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.file), std::string::npos) << err;
        EXPECT_NE(err.find(c.fault), std::string::npos) << err;
        // The first newline must also be the last character. With an empty err both sides would be
        // npos and this would hold, but the two searches above already fail then.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
    // The good form itself loads, so each case failed for its own fault; so
    // do files just inside the bounds.
    EXPECT_GT(LoadPanel(0, writeFile("tk_good.uir", good).c_str(), 1), 0);
    // 62 widgets inside Panel inside ui make 64 nested elements, exactly the bound named in the
    // message.
    EXPECT_GT(LoadPanel(0, writeFile("tk_deep_enough.uir", nested(62)).c_str(), 1), 0);
    // The padding is 4194304 - 1024 = 4193280 bytes, and the 1024 left over has room for the XML
    // around it, so the file stays under 4 MiB.
    EXPECT_GT(LoadPanel(0, writeFile("tk_large_enough.uir", padded((4u << 20) - 1024)).c_str(), 1), 0);
}

TEST_F(LoadFailures, RelativeNamesAreFoundOnTheSearchPath) {
    // The test environment points DOVIRAZ_PANELS at the project's panels.
    ASSERT_NE(std::getenv("DOVIRAZ_PANELS"), nullptr);
    EXPECT_GT(LoadPanel(0, "UserIF.uir", 1), 0);

    // The working directory and its panels/ folder come first.
    const fs::path dir = fs::path(testing::TempDir()) / "tk_search";
    fs::create_directories(dir / "panels");
    std::ofstream(dir / "panels" / "Local.uir") << form(button(2, "onCommit"));
    // The working directory belongs to the whole process. It is put back before the checks, so a
    // failed one cannot leave later tests in tk_search.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const int local = LoadPanel(0, "Local.uir", 1);
    fs::current_path(before);
    EXPECT_GT(local, 0);
    // Control 2 bound to onCommit shows that the panel came from the Local.uir written above.
    EXPECT_EQ(tk_test::callbackName(local, 2), "onCommit");
}

TEST_F(LoadFailures, SearchPathListIsComplete) {
    // A null buffer of size 0 asks for the length alone, which excludes the terminator; hence the
    // extra byte in the next allocation.
    const int length = TkPanelSearchPath(nullptr, 0);
    ASSERT_GT(length, 0);
    std::string list(static_cast<size_t>(length) + 1, '\0');
    ASSERT_EQ(TkPanelSearchPath(list.data(), length + 1), length);
    list.resize(static_cast<size_t>(length));
    ASSERT_NE(std::getenv("DOVIRAZ_PANELS"), nullptr);
    const std::string cwd = fs::current_path().string();
    // rfind from position 0 can match only at the start, so this is a prefix test: the working
    // directory, then its panels folder.
    EXPECT_EQ(list.rfind(cwd + "\n" + cwd + "/panels\n", 0), 0u) << list;
    EXPECT_NE(list.find(std::getenv("DOVIRAZ_PANELS")), std::string::npos) << list;
    EXPECT_NE(list.find("share/doviraz/panels"), std::string::npos) << list;

    // Five bytes hold four characters and the terminator, which is why the result is compared with
    // the first four of the full list.
    char small[5];
    EXPECT_EQ(TkPanelSearchPath(small, sizeof small), length) << "the full length tells the caller it was cut";
    EXPECT_EQ(std::string(small), list.substr(0, 4));
}

}  // namespace
