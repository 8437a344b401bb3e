#pragma once

// Texts written with CR LF line breaks, as Qt text controls show them: each CR LF pair becomes a
// single line feed (Qt reads a lone CR as a line break of its own, so the pair would show as two).

#include <QString>

#include <string>

QString ToShownText(const std::string& text);
