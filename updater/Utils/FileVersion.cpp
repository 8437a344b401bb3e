#include "updater/Utils/FileVersion.h"

#include <QByteArray>
#include <QFile>

namespace {

constexpr std::uint32_t SectionTypeNote = 7;  // SHT_NOTE
constexpr std::uint32_t SegmentTypeNote = 4;  // PT_NOTE
constexpr std::uint32_t KorinVersionType = 1;
constexpr qint64 MaxNoteAreaSize = 1 << 20;

class TElfFile {
public:
    explicit TElfFile(const QString& path) : file_(path) {}

    bool Open()
    {
        if (!file_.open(QIODevice::ReadOnly)) {
            return false;
        }
        size_ = file_.size();
        QByteArray ident;
        if (!Read(0, 16, ident) || !ident.startsWith("\x7f" "ELF")) {
            return false;
        }
        if (ident[4] != 1 && ident[4] != 2) {
            return false;
        }
        if (ident[5] != 1 && ident[5] != 2) {
            return false;
        }
        is64_ = ident[4] == 2;
        bigEndian_ = ident[5] == 2;
        return Read(0, is64_ ? 64 : 52, header_);
    }

    std::optional<TFileVersion> FromSections()
    {
        const quint64 offset = is64_ ? Word(header_, 0x28, 8) : Word(header_, 0x20, 4);
        const quint64 entrySize = Word(header_, is64_ ? 0x3A : 0x2E, 2);
        const quint64 count = Word(header_, is64_ ? 0x3C : 0x30, 2);
        if (offset == 0 || entrySize < (is64_ ? 64u : 40u)) {
            return std::nullopt;
        }
        for (quint64 i = 0; i < count; ++i) {
            QByteArray entry;
            if (!Read(offset + i * entrySize, entrySize, entry)) {
                return std::nullopt;
            }
            if (Word(entry, 4, 4) != SectionTypeNote) {
                continue;
            }
            const quint64 areaOffset = is64_ ? Word(entry, 0x18, 8) : Word(entry, 0x10, 4);
            const quint64 areaSize = is64_ ? Word(entry, 0x20, 8) : Word(entry, 0x14, 4);
            const quint64 alignment = is64_ ? Word(entry, 0x30, 8) : Word(entry, 0x20, 4);
            if (auto version = FromNoteArea(areaOffset, areaSize, alignment)) {
                return version;
            }
        }
        return std::nullopt;
    }

    std::optional<TFileVersion> FromSegments()
    {
        const quint64 offset = is64_ ? Word(header_, 0x20, 8) : Word(header_, 0x1C, 4);
        const quint64 entrySize = Word(header_, is64_ ? 0x36 : 0x2A, 2);
        const quint64 count = Word(header_, is64_ ? 0x38 : 0x2C, 2);
        if (offset == 0 || entrySize < (is64_ ? 56u : 32u)) {
            return std::nullopt;
        }
        for (quint64 i = 0; i < count; ++i) {
            QByteArray entry;
            if (!Read(offset + i * entrySize, entrySize, entry)) {
                return std::nullopt;
            }
            if (Word(entry, 0, 4) != SegmentTypeNote) {
                continue;
            }
            const quint64 areaOffset = is64_ ? Word(entry, 0x08, 8) : Word(entry, 0x04, 4);
            const quint64 areaSize = is64_ ? Word(entry, 0x20, 8) : Word(entry, 0x10, 4);
            const quint64 alignment = is64_ ? Word(entry, 0x30, 8) : Word(entry, 0x1C, 4);
            if (auto version = FromNoteArea(areaOffset, areaSize, alignment)) {
                return version;
            }
        }
        return std::nullopt;
    }

private:
    // Notes are padded to 8 bytes in areas aligned to 8 and to 4 bytes otherwise.
    std::optional<TFileVersion> FromNoteArea(quint64 offset, quint64 size, quint64 alignment)
    {
        if (size > static_cast<quint64>(MaxNoteAreaSize)) {
            return std::nullopt;
        }
        QByteArray area;
        if (!Read(offset, size, area)) {
            return std::nullopt;
        }
        const quint64 padding = alignment == 8 ? 8 : 4;
        const auto padded = [padding](quint64 n) { return (n + padding - 1) / padding * padding; };
        quint64 at = 0;
        while (at + 12 <= size) {
            const quint64 nameSize = Word(area, at, 4);
            const quint64 descriptorSize = Word(area, at + 4, 4);
            const quint64 type = Word(area, at + 8, 4);
            const quint64 nameAt = at + 12;
            const quint64 descriptorAt = nameAt + padded(nameSize);
            const quint64 next = descriptorAt + padded(descriptorSize);
            if (nameSize > size || descriptorSize > size || next > size) {
                return std::nullopt;
            }
            if (type == KorinVersionType && nameSize == 6 && descriptorSize == 16 &&
                area.mid(static_cast<qsizetype>(nameAt), 6) == QByteArray("Korin", 6)) {
                TFileVersion version{};
                for (int part = 0; part < 4; ++part) {
                    const quint64 value = Word(area, descriptorAt + 4 * static_cast<quint64>(part), 4);
                    if (value > 0xFFFF) {
                        return std::nullopt;
                    }
                    version[static_cast<size_t>(part)] = static_cast<std::uint16_t>(value);
                }
                return version;
            }
            at = next;
        }
        return std::nullopt;
    }

    bool Read(quint64 offset, quint64 length, QByteArray& out)
    {
        const auto fileSize = static_cast<quint64>(size_);
        if (offset > fileSize || length > fileSize - offset) {
            return false;
        }
        if (!file_.seek(static_cast<qint64>(offset))) {
            return false;
        }
        out = file_.read(static_cast<qint64>(length));
        return static_cast<quint64>(out.size()) == length;
    }

    quint64 Word(const QByteArray& data, quint64 at, int width) const
    {
        if (at + static_cast<quint64>(width) > static_cast<quint64>(data.size())) {
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            const int index = bigEndian_ ? i : width - 1 - i;
            value = (value << 8) | static_cast<unsigned char>(data[static_cast<qsizetype>(at) + index]);
        }
        return value;
    }

    QFile file_;
    qint64 size_ = 0;
    bool is64_ = false;
    bool bigEndian_ = false;
    QByteArray header_;
};

} // namespace

std::optional<TFileVersion> ReadFileVersion(const QString& path)
{
    TElfFile file(path);
    if (!file.Open()) {
        return std::nullopt;
    }
    if (auto version = file.FromSections()) {
        return version;
    }
    return file.FromSegments();
}

QString FormatFileVersion(const TFileVersion& version)
{
    return QStringLiteral("%1.%2.%3.%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3]);
}
