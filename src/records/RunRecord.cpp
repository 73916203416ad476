/*
 * Prepares run records for the store and names them for the report. StorableRecord copies a
 * record, fills an empty job with JobName before any text is cleaned, and trims the image list to
 * kMaxImages. It then passes every text field and each image's slot and file through StorableText.
 * StorableText walks the bytes with Utf8SequenceAt, copying whole characters and escaping every
 * other byte.
 */
#include "records/RunRecord.h"

#include <cstdio>

namespace bw::records {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are no UTF-8 (overlong forms, surrogates and values above U+10FFFF
// included, as a database server would refuse them).
size_t Utf8SequenceAt(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    size_t length = 0;
    // Only the second byte carries the extra limits. At least 0xA0 after 0xE0 and at least 0x90
    // after 0xF0 shut out overlong forms. At most 0x9F after 0xED shuts out surrogates, and at
    // most 0x8F after 0xF4 stops at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        // Continuation bytes, the overlong leads 0xC0 and 0xC1, and 0xF5 and above cannot begin a
        // character.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, so its lead byte gets escaped and the
    // bytes after it are checked one by one.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

}  // namespace

const char* RunResultName(RunResult result) {
    switch (result) {
        case RunResult::Passed:
            return "passed";
        case RunResult::Failed:
            return "failed";
        case RunResult::Stopped:
            return "stopped";
    }
    return "unknown";
}

// For example, 3 gives nullopt rather than an enumerator that RunResultName would call unknown.
std::optional<RunResult> RunResultFromValue(int64_t value) {
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<RunResult>(value);
}

std::string JobName(const RunRecord& record) {
    if (!record.job.empty())
        return record.job;
    std::string name;
    for (const ImageRecord& image : record.images) {
        if (!name.empty())
            name += " + ";
        // For example, images "fw/app.bin" and "ld.bin" give "app.bin + ld.bin".
        const size_t slash = image.file.find_last_of('/');
        name += slash == std::string::npos ? image.file : image.file.substr(slash + 1);
    }
    return name.empty() ? "(no image)" : name;
}

std::string StorableText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // NUL is valid UTF-8 but is forced to length 0, so it is escaped as \x00.
        const size_t length = text[i] == '\0' ? 0 : Utf8SequenceAt(text, i);
        const size_t add = length == 0 ? 4 : length;
        // The limit is checked before each whole character or escape is added, so the cut never
        // splits one. For example, with 4094 bytes out, a 3-byte character or a 4-byte escape ends
        // the text at 4094 bytes.
        if (out.size() + add > kMaxTextLength)
            break;
        if (length == 0) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += escaped;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

RunRecord StorableRecord(const RunRecord& record) {
    RunRecord out = record;
    out.job = JobName(record);
    if (out.images.size() > kMaxImages)
        out.images.resize(kMaxImages);
    for (std::string* text : {&out.host, &out.station, &out.kind, &out.session, &out.page,
                              &out.writerPort, &out.writerFirmware, &out.chip, &out.job,
                              &out.operations, &out.serialSeries, &out.failingStep})
        *text = StorableText(*text);
    for (ImageRecord& image : out.images) {
        image.slot = StorableText(image.slot);
        image.file = StorableText(image.file);
    }
    return out;
}

}  // namespace bw::records
