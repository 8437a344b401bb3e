/*
 * Splits the text in one pass over index i, building the current word and an inWord flag that
 * records whether a word has started. Because of that flag, a quoted empty string such as '' still
 * yields an empty word, while blanks alone yield none. Each branch consumes its characters and
 * moves i past them. Errors go through `fail`, which sets `error` and returns nothing.
 */
#include "platform/shell/shell_words.h"

namespace platform {

std::optional<std::vector<std::string>> SplitShellWords(std::string_view text, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    std::size_t i = 0;
    const auto fail = [&](std::string why) -> std::optional<std::vector<std::string>> {
        error = std::move(why);
        return std::nullopt;
    };
    while (i < text.size()) {
        const char c = text[i];
        // A blank ends a word only if one was started, so runs of blanks produce no empty words.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            ++i;
        } else if (c == '\'') {
            // Everything up to the next single quote is taken literally, backslashes included: a'b
            // c'd gives "ab cd".
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return fail("a single quote is not closed");
            word.append(text.substr(i + 1, close - i - 1));
            inWord = true;
            i = close + 1;
        } else if (c == '"') {
            inWord = true;
            for (++i;; ++i) {
                if (i >= text.size()) return fail("a double quote is not closed");
                const char d = text[i];
                if (d == '"') break;
                if (d == '\\' && i + 1 < text.size()) {
                    const char next = text[i + 1];
                    if (next == '\n') {
                        ++i;
                        continue;
                    }
                    if (next == '$' || next == '`' || next == '"' || next == '\\') {
                        word += next;
                        ++i;
                        continue;
                    }
                }
                word += d;
            }
            // Steps past the closing double quote.
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return fail("a backslash ends the text");
            // An unquoted backslash-newline joins lines without starting a word.
            if (text[i + 1] != '\n') {
                word += text[i + 1];
                inWord = true;
            }
            i += 2;
        } else if (c == '|' || c == '&' || c == ';' || c == '<' || c == '>' || c == '(' || c == ')' || c == '`') {
            return fail(std::string("'") + c + "' outside quotes: shell operators are not supported here");
        } else {
            word += c;
            inWord = true;
            ++i;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

} // namespace platform
