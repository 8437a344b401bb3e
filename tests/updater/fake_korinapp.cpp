// Stands in for the client application: records each start in the file named by
// KORIN_TEST_RECORD (one line: "korinapp" and the arguments) and ends.
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const char* record = std::getenv("KORIN_TEST_RECORD");
    if (record == nullptr) {
        return 0;
    }
    std::FILE* out = std::fopen(record, "a");
    if (out == nullptr) {
        return 1;
    }
    std::fputs("korinapp", out);
    for (int i = 1; i < argc; ++i) {
        std::fprintf(out, " %s", argv[i]);
    }
    std::fputs("\n", out);
    std::fclose(out);
    return 0;
}
