// The start page's HTML model on arbitrary markup: parsing fails with a code or gives a
// document whose markup, rendering and element lookups work.

#include "fuzz_input.h"

#include "platform/html/html_document.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::HtmlDocument document;
    std::string error;
    if (FAILED(platform::HtmlDocument::Parse(fuzz::Text(data, size), document, &error))) return 0;
    (void)document.Title();
    (void)document.Rendering();
    const std::string markup = document.Markup();
    for (const char* id : {"a", "title", "main"}) {
        (void)document.InnerText(id);
        (void)document.AddClass(id, "x");
        (void)document.SetInnerText(id, "<b>&amp;</b>");
    }
    for (const auto& name : document.Functions()) (void)document.CallFunction(name, {});
    platform::HtmlDocument again;
    if (FAILED(platform::HtmlDocument::Parse(markup, again, &error))) std::abort();
    return 0;
}
