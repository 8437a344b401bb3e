/*
 * Tests HtmlDocument, a parsed page model that answers queries by element id, changes classes and
 * text, and runs a small set of page script functions natively. It produces two serialisations:
 * Markup, the whole document including scripts, and Rendering, which leaves out scripts and
 * elements hidden by class. Parse fills a target document and returns S_OK; on refusal it returns
 * E_INVALIDARG with an error message and leaves the target as it was. Most tests load the shared
 * kPage, then check queries, edits and both serialisations against each other.
 */
#include "platform/html/html_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::HtmlDocument;

// The sample page declares three functions, of which only selectPanel and hideChildPanels are
// expected to be offered. It sets its title from a closing script and holds a duplicated id, an
// element without a class and an element nested inside an invisible one.
constexpr char kPage[] = R"(<html><head><title>unloaded</title>
<script type="text/javascript">
function selectPanel(id) { /* shows id, hides its siblings */ }
function hideChildPanels(id) { }
function notNative(x) { }
document.oncontextmenu = function () { return false; };
</script></head>
<body>
<div id="panels">
  <div id="one" class="visible card">One</div>
  <div id="two" class="invisible">Two <b id="inner">inside</b></div>
  <span id="three">Three</span>
</div>
<p id="message" class="note">old <i>text</i></p>
<a id="link" href="tessaro://Browse/">Server</a>
<p id="dup">first</p><p id="dup">second</p>
<script type="text/javascript">document.title = "loaded";</script>
</body></html>)";

// If the page is not accepted, the current test fails with Parse's error text, but the document is
// still returned so the caller's checks can run.
HtmlDocument Load(const std::string& html) {
    HtmlDocument document;
    std::string error;
    EXPECT_EQ(HtmlDocument::Parse(html, document, &error), S_OK) << error;
    return document;
}

TEST(HtmlDocument, FindsElementsByIdAndReadsTheirState) {
    const HtmlDocument page = Load(kPage);
    EXPECT_TRUE(page.HasElement("one"));
    EXPECT_FALSE(page.HasElement("absent"));
    // An empty id matches no element.
    EXPECT_FALSE(page.HasElement(""));
    EXPECT_EQ(page.ClassName("one"), "visible card");
    EXPECT_EQ(page.ClassName("three"), "") << "no class attribute reads as empty";
    EXPECT_EQ(page.ClassName("absent"), std::nullopt);
    EXPECT_EQ(page.InnerText("two"), "Two inside");
    EXPECT_EQ(page.Attribute("link", "href"), "tessaro://Browse/");
    EXPECT_EQ(page.Attribute("link", "title"), std::nullopt);
    EXPECT_EQ(page.InnerText("dup"), "first") << "the first element in document order wins";
    EXPECT_TRUE(page.IsRendered("one"));
    // Rendered means neither the element nor any ancestor is hidden by class: "two" carries
    // invisible, and "inner" sits inside "two".
    EXPECT_FALSE(page.IsRendered("two"));
    EXPECT_FALSE(page.IsRendered("inner")) << "inside an invisible element";
    EXPECT_FALSE(page.IsRendered("absent"));
}

TEST(HtmlDocument, TheLoadTimeTitleAssignmentRunsWhenReady) {
    struct Case {
        const char* html;
        const char* title;
    };
    // A script takes effect only when its whole body assigns a plain string literal to
    // document.title; spaces and a trailing semicolon are allowed. Extra statements, a condition
    // or an escaped quote leave the title as it was. Later scripts override earlier ones, title
    // whitespace collapses to single blanks, and entities are decoded.
    const Case cases[] = {
        {kPage, "loaded"},
        {"<title>unloaded</title><p>no script</p>", "unloaded"},
        {"<title>a</title><script>document.title='single';</script>", "single"},
        {"<title>a</title><script>\n  document . title = \"spaced\"  \n</script>", "spaced"},
        {"<title>a</title><script>document.title = \"x\"; alert(1);</script>", "a"},
        {"<title>a</title><script>if (ready) document.title = \"x\";</script>", "a"},
        {"<title>a</title><script>document.title = \"x\\\"y\";</script>", "a"},
        {"<title>a</title><script>document.title = \"first\";</script><script>document.title = \"last\";</script>", "last"},
        {"<title>  many \n  spaces\there </title>", "many spaces here"},
        {"<title>second &amp; last</title>two", "second & last"},
        {"<p>no title</p><script>document.title = \"made\";</script>", "made"},
        // The first script replaces the title's content, the second script with it.
        {"<title><script>document.title = \"a\";</script><script>document.title = \"b\";</script></title>", "b"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const HtmlDocument page = Load(c.html);
        EXPECT_EQ(page.Title(), c.title) << c.html;
    }
    // SetTitle stores the text literally and creates the head and title when the page has none;
    // only the markup escapes the angle brackets.
    HtmlDocument untitled = Load("<p>x</p>");
    untitled.SetTitle("set <b>later</b>");
    EXPECT_EQ(untitled.Title(), "set <b>later</b>");
    EXPECT_NE(untitled.Markup().find("<head><title>set &lt;b&gt;later&lt;/b&gt;</title></head>"), std::string::npos)
        << untitled.Markup();
}

TEST(HtmlDocument, InnerTextIsShownLiterallyNeverAsMarkup) {
    struct Case {
        const char* text;
        const char* rendered; ///< what the element holds in the rendering
        const char* read;     ///< what InnerText reads back
    };
    // Each case stores text literally. Rendering escapes <, > and & but not quotes, turns LF, CRLF
    // and CR each into <br>, and drops control characters. InnerText reads the text back with
    // every line end made LF, and an invalid UTF-8 byte comes back as the same replacement bytes
    // in both.
    const Case cases[] = {
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;", "<script>alert(1)</script>"},
        {"Tom & Jerry", "Tom &amp; Jerry", "Tom & Jerry"},
        {"&amp; stays &amp;", "&amp;amp; stays &amp;amp;", "&amp; stays &amp;"},
        {"a \"quoted\" 'x'", "a \"quoted\" 'x'", "a \"quoted\" 'x'"},
        {"</p><p id=\"one\">forged", "&lt;/p&gt;&lt;p id=\"one\"&gt;forged", "</p><p id=\"one\">forged"},
        {"line 1\nline 2\r\nline 3\rend", "line 1<br>line 2<br>line 3<br>end", "line 1\nline 2\nline 3\nend"},
        {"bell\a nul", "bell nul", "bell nul"},
        {"bad \xff utf-8", "bad \xEF\xBF\xBD utf-8", "bad \xEF\xBF\xBD utf-8"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // A fresh page for each case keeps one case's text from affecting the next.
        HtmlDocument page = Load(kPage);
        ASSERT_TRUE(page.SetInnerText("message", c.text));
        EXPECT_EQ(page.InnerText("message"), c.read) << c.text;
        const std::string expected = std::string("<p id=\"message\" class=\"note\">") + c.rendered + "</p>";
        EXPECT_NE(page.Rendering().find(expected), std::string::npos) << c.text << "\n" << page.Rendering();
        // Text that looks like a closing tag followed by a new element with id "one" must not
        // shadow the real element, whose class is checked next.
        EXPECT_TRUE(page.HasElement("one")) << "the forged id did not become an element";
        EXPECT_EQ(page.ClassName("one"), "visible card");
    }
    HtmlDocument page = Load(kPage);
    EXPECT_FALSE(page.SetInnerText("absent", "x"));
    // A failed SetInnerText on an absent id returns false and leaves the rendering equal to that
    // of a freshly loaded page.
    EXPECT_EQ(page.Rendering(), Load(kPage).Rendering()) << "nothing changed";
}

TEST(HtmlDocument, ClassesSwitchElementsOnAndOff) {
    HtmlDocument page = Load(kPage);
    // Changing an ancestor's class also changes IsRendered and Rendering for its descendants.
    ASSERT_TRUE(page.SetClassName("two", "visible"));
    EXPECT_TRUE(page.IsRendered("inner"));
    EXPECT_NE(page.Rendering().find("<b id=\"inner\">inside</b>"), std::string::npos);
    // AddClass appends the token at the end; when both visible and invisible are present,
    // invisible decides.
    ASSERT_TRUE(page.AddClass("one", "invisible"));
    EXPECT_EQ(page.ClassName("one"), "visible card invisible");
    EXPECT_FALSE(page.IsRendered("one")) << "invisible wins over visible";
    EXPECT_EQ(page.Rendering().find("id=\"one\""), std::string::npos);
    EXPECT_NE(page.Markup().find("id=\"one\""), std::string::npos) << "hidden, not removed";
    ASSERT_TRUE(page.AddClass("one", "card"));
    EXPECT_EQ(page.ClassName("one"), "visible card invisible") << "no duplicate token";
    ASSERT_TRUE(page.RemoveClass("one", "visible"));
    ASSERT_TRUE(page.RemoveClass("one", "invisible"));
    EXPECT_EQ(page.ClassName("one"), "card");
    EXPECT_TRUE(page.HasClass("one", "card"));
    // HasClass matches whole tokens only, so "car" is not found in "card".
    EXPECT_FALSE(page.HasClass("one", "car"));
    EXPECT_FALSE(page.SetClassName("absent", "visible"));
    EXPECT_FALSE(page.AddClass("absent", "visible"));
    // A quote inside a class value is written as &quot; in the markup, so the value cannot start a
    // new attribute.
    ASSERT_TRUE(page.SetClassName("message", "x\" onclick=\"evil"));
    EXPECT_NE(page.Markup().find("class=\"x&quot; onclick=&quot;evil\""), std::string::npos) << page.Markup();
}

TEST(HtmlDocument, ThePagesScriptFunctionsRunNatively) {
    HtmlDocument page = Load(kPage);
    // The names come in name order, not in the order the page declares them.
    EXPECT_EQ(page.Functions(), (std::vector<std::string>{"hideChildPanels", "selectPanel"}))
        << "declared by the page and implemented natively; notNative is not offered";

    struct Step {
        const char* function;
        std::vector<std::string> arguments;
        HRESULT result;
        const char* one;
        const char* two;
        const char* three;
    };
    // Each step records the return code and the three classes afterwards. selectPanel makes its
    // target visible and its siblings invisible, replacing only the visible/invisible tokens and
    // keeping others such as card. hideChildPanels makes every child invisible. An absent id gives
    // S_FALSE with no change. An undeclared or non-native function gives kHtmlUnknownFunction, and
    // a wrong argument count gives kHtmlBadArgumentCount.
    const Step steps[] = {
        {"selectPanel", {"two"}, S_OK, "card invisible", "visible", "invisible"},
        {"selectPanel", {"three"}, S_OK, "card invisible", "invisible", "visible"},
        {"hideChildPanels", {"panels"}, S_OK, "card invisible", "invisible", "invisible"},
        {"selectPanel", {"one"}, S_OK, "card visible", "invisible", "invisible"},
        {"selectPanel", {"absent"}, S_FALSE, "card visible", "invisible", "invisible"},
        {"hideChildPanels", {"absent"}, S_FALSE, "card visible", "invisible", "invisible"},
        {"notNative", {"one"}, platform::kHtmlUnknownFunction, "card visible", "invisible", "invisible"},
        {"alert", {"one"}, platform::kHtmlUnknownFunction, "card visible", "invisible", "invisible"},
        {"selectPanel", {}, platform::kHtmlBadArgumentCount, "card visible", "invisible", "invisible"},
        {"selectPanel", {"two", "three"}, platform::kHtmlBadArgumentCount, "card visible", "invisible", "invisible"},
    };
    for (const auto& step : steps) {
        // Labels a failure with the call and only its first argument.
        const std::string name = std::string(step.function) + "(" + (step.arguments.empty() ? "" : step.arguments[0]) + ")";
        EXPECT_EQ(page.CallFunction(step.function, step.arguments), step.result) << name;
        EXPECT_EQ(page.ClassName("one"), step.one) << name;
        EXPECT_EQ(page.ClassName("two"), step.two) << name;
        EXPECT_EQ(page.ClassName("three"), step.three) << name;
    }
    EXPECT_EQ(page.ClassName("message"), "note") << "elements outside the panel stay as they were";

    // Without the declaring script, even a function that is implemented natively is not offered.
    HtmlDocument plain = Load("<div id=\"a\"><p id=\"b\">x</p></div>");
    EXPECT_TRUE(plain.Functions().empty());
    EXPECT_EQ(plain.CallFunction("selectPanel", {"b"}), platform::kHtmlUnknownFunction)
        << "a page that declares no such function offers none";
}

TEST(HtmlDocument, RenderingLeavesOutScriptsAndKeepsTheRest) {
    HtmlDocument page = Load(kPage);
    // Rendering drops every script element and shows the title as the closing script last set it.
    const std::string rendering = page.Rendering();
    EXPECT_EQ(rendering.find("<script"), std::string::npos);
    EXPECT_NE(rendering.find("<title>loaded</title>"), std::string::npos) << "the current title is shown";
    EXPECT_NE(rendering.find("<a id=\"link\" href=\"tessaro://Browse/\">Server</a>"), std::string::npos);
    const std::string markup = page.Markup();
    // Markup keeps the script source that Rendering drops.
    EXPECT_NE(markup.find("function selectPanel(id)"), std::string::npos);

    // Raw text cannot end its element, whoever wrote it.
    HtmlDocument styled = Load("<style id=\"s\">p { color: red }</style><p id=\"p\">x</p>");
    // In the rendering, each </ inside raw text is written as <\/, so the inserted text stays
    // inside the style element and cannot close it.
    ASSERT_TRUE(styled.SetInnerText("s", "p{}</style><script>alert(1)</script>"));
    EXPECT_EQ(styled.Rendering().find("</style><script>"), std::string::npos) << styled.Rendering();
    EXPECT_NE(styled.Rendering().find("p{}<\\/style><script>alert(1)<\\/script></style>"), std::string::npos);
}

TEST(HtmlDocument, MalformedInputIsRepairedAndHostileInputRefused) {
    // Unquoted attributes and unclosed elements are accepted, and the innermost div keeps its
    // invisible class.
    const HtmlDocument repaired = Load("<div id=a><p id=b>unclosed <b>bold<div id=c class=invisible>x");
    EXPECT_TRUE(repaired.HasElement("a"));
    EXPECT_TRUE(repaired.HasElement("b"));
    EXPECT_FALSE(repaired.IsRendered("c"));
    // Named and hexadecimal character references are decoded when text is read.
    EXPECT_EQ(Load("<p id=\"e\">&lt;b&gt; &amp; &#x263A;</p>").InnerText("e"), "<b> & \xE2\x98\xBA");

    struct Case {
        std::string html;
        const char* error;
    };
    // 600 nested divs exceed the depth limit named in the error, and 16 MiB plus one byte exceeds
    // the size limit; both must be refused with E_INVALIDARG.
    std::string deep;
    for (int i = 0; i < 600; ++i) deep += "<div>";
    std::string huge(16 * 1024 * 1024 + 1, 'x');
    const Case cases[] = {
        {deep, "nested more than 256"},
        {huge, "larger than"},
    };
    for (const auto& c : cases) {
        // Each refused parse targets a document that already holds a page, so the test can show
        // that a refusal leaves it unchanged.
        HtmlDocument document = Load("<title>kept</title>");
        std::string error;
        EXPECT_EQ(HtmlDocument::Parse(c.html, document, &error), E_INVALIDARG);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(document.Title(), "kept") << "a refused document leaves the old one";
    }
    std::string fine;
    // 200 levels, below the limit, still parse.
    for (int i = 0; i < 200; ++i) fine += "<div>";
    fine += "<p id=\"bottom\">deep</p>";
    EXPECT_EQ(Load(fine).InnerText("bottom"), "deep");
}

} // namespace
