/*
 * Reads a four-part version number from an ELF file by searching its note areas for a note of type
 * 1 named "Korin" (six bytes, including the terminating zero) whose descriptor holds four 4-byte
 * values. TElfFile first checks the identification bytes, records word size and byte order, and
 * keeps the file header. FromSections then scans the section headers, and FromSegments scans the
 * program headers as a fallback. Both share FromTable, which passes each note-type entry to
 * FromNoteArea. Every read is bounds-checked against the file size, and Open must succeed before
 * either search runs.
 */
#include "updater/Utils/FileVersion.h"

#include <QByteArray>
#include <QFile>

namespace {

constexpr std::uint32_t SectionTypeNote = 7;  // SHT_NOTE
constexpr std::uint32_t SegmentTypeNote = 4;  // PT_NOTE
constexpr std::uint32_t KorinVersionType = 1;
// Note areas larger than 1 MiB are rejected without being read into memory.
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
        // Byte 4 is the ELF class (1 = 32-bit, 2 = 64-bit) and byte 5 is the data encoding (1 =
        // little-endian, 2 = big-endian); any other value rejects the file.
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
        // The file header is 64 bytes in ELF64 and 52 bytes in ELF32; FromTable reads the table
        // position and counts from it.
        return Read(0, is64_ ? 64 : 52, header_);
    }

    // Section entries must be at least 64 (ELF64) or 40 (ELF32) bytes long, and their type sits 4
    // bytes into each entry.
    std::optional<TFileVersion> FromSections()
    {
        // Section headers: e_shoff, e_shentsize, e_shnum; sh_type, sh_offset, sh_size, sh_addralign.
        return is64_ ? FromTable({{0x28, 8}, 0x3A, 0x3C, 64, 4, SectionTypeNote, {0x18, 8}, {0x20, 8}, {0x30, 8}})
                     : FromTable({{0x20, 4}, 0x2E, 0x30, 40, 4, SectionTypeNote, {0x10, 4}, {0x14, 4}, {0x20, 4}});
    }

    // A program header's type sits at offset 0 of its entry, and entries must be at least 56 or 32
    // bytes.
    std::optional<TFileVersion> FromSegments()
    {
        // Program headers: e_phoff, e_phentsize, e_phnum; p_type, p_offset, p_filesz, p_align.
        return is64_ ? FromTable({{0x20, 8}, 0x36, 0x38, 56, 0, SegmentTypeNote, {0x08, 8}, {0x20, 8}, {0x30, 8}})
                     : FromTable({{0x1C, 4}, 0x2A, 0x2C, 32, 0, SegmentTypeNote, {0x04, 4}, {0x10, 4}, {0x1C, 4}});
    }

private:
    struct TField {
        int Offset;
        int Size;
    };

    // Where a header table and its entries keep what a note search needs.
    struct TTableLayout {
        TField TableOffset;        // in the file header
        int EntrySizeOffset;       // in the file header, 2 bytes
        int CountOffset;           // in the file header, 2 bytes
        quint64 MinEntrySize;
        int TypeOffset;            // in an entry, 4 bytes
        std::uint32_t NoteType;
        TField AreaOffset;
        TField AreaSize;
        TField Alignment;
    };

    std::optional<TFileVersion> FromTable(const TTableLayout& layout)
    {
        const quint64 offset = Word(header_, layout.TableOffset.Offset, layout.TableOffset.Size);
        const quint64 entrySize = Word(header_, layout.EntrySizeOffset, 2);
        const quint64 count = Word(header_, layout.CountOffset, 2);
        // A zero offset means the file has no such table; an entry size below the minimum ends the
        // search rather than reading fields past the entry.
        if (offset == 0 || entrySize < layout.MinEntrySize) {
            return std::nullopt;
        }
        // One failed entry read abandons the whole table, not just that entry.
        for (quint64 i = 0; i < count; ++i) {
            QByteArray entry;
            if (!Read(offset + i * entrySize, entrySize, entry)) {
                return std::nullopt;
            }
            if (Word(entry, layout.TypeOffset, 4) != layout.NoteType) {
                continue;
            }
            const quint64 areaOffset = Word(entry, layout.AreaOffset.Offset, layout.AreaOffset.Size);
            const quint64 areaSize = Word(entry, layout.AreaSize.Offset, layout.AreaSize.Size);
            const quint64 alignment = Word(entry, layout.Alignment.Offset, layout.Alignment.Size);
            // The first note area that yields a version wins; the remaining entries are not
            // examined.
            if (auto version = FromNoteArea(areaOffset, areaSize, alignment)) {
                return version;
            }
        }
        return std::nullopt;
    }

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
        // For example, with 4-byte padding, a name size of 6 pads to 8 and a descriptor of 16
        // stays 16, so the next note starts 12 + 8 + 16 = 36 bytes later.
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
            // Size is at most 1 MiB, so capping both sizes by it keeps the sums from overflowing;
            // a corrupt size ends the walk.
            if (nameSize > size || descriptorSize > size || next > size) {
                return std::nullopt;
            }
            if (type == KorinVersionType && nameSize == 6 && descriptorSize == 16 &&
                area.mid(static_cast<qsizetype>(nameAt), 6) == QByteArray("Korin", 6)) {
                TFileVersion version{};
                for (int part = 0; part < 4; ++part) {
                    const quint64 value = Word(area, descriptorAt + 4 * static_cast<quint64>(part), 4);
                    // A part that does not fit in 16 bits rejects this whole note area.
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
        // Comparing length with fileSize - offset avoids the overflow that offset + length could
        // cause.
        if (offset > fileSize || length > fileSize - offset) {
            return false;
        }
        if (!file_.seek(static_cast<qint64>(offset))) {
            return false;
        }
        out = file_.read(static_cast<qint64>(length));
        // A short read counts as a failure.
        return static_cast<quint64>(out.size()) == length;
    }

    quint64 Word(const QByteArray& data, quint64 at, int width) const
    {
        // Out-of-range fields read as 0, which never matches a note type and ends FromTable early
        // when it is an offset. For example, little-endian bytes 01 00 00 00 read as 1.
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
    // Unreadable or non-ELF files carry no version.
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
