/*
 * Unpacks one JSON entry of a zip archive held in memory, using libzip. The reader collects the
 * entry names in archive order, lets the name rule pick an index, checks the size that entry
 * declares and then reads it whole. Failures leave as exceptions, and the two closers release the
 * handles on those paths as well.
 */
#include "account/lottie_archive.h"

#include <zip.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quirn {

std::optional<qsizetype> chooseLottieEntry(const QStringList& names) {
    const auto isJson = [](const QString& n) { return n.endsWith(QLatin1String(".json")); };
    for (qsizetype i = 0; i < names.size(); ++i)
        if (names[i].startsWith(QLatin1String("animations/")) && isJson(names[i])) return i;
    for (qsizetype i = 0; i < names.size(); ++i)
        if (isJson(names[i])) return i;
    return std::nullopt;
}

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Far beyond any slide; refuses archives that claim gigabytes before anything is allocated.
constexpr zip_uint64_t kMaxAnimationBytes = 32u << 20;

} // namespace

QByteArray readLottieArchive(const QByteArray& archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The buffer is only read, and it outlives the archive handle below.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw std::runtime_error("cannot read the animation archive");
    }
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!zip) {
        // Only a successful open takes over the source, so here it is still ours to free.
        zip_source_free(source);
        // The text belongs to the error object, so it is copied before that is torn down.
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("not an animation archive: " + why);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        // A nameless entry still takes a place in the list, because the chosen list index is used
        // below as the archive index.
        names << (name ? QString::fromUtf8(name) : QString());
    }
    const std::optional<qsizetype> chosen = chooseLottieEntry(names);
    if (!chosen) throw std::runtime_error("the archive holds no animation");

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), zip_uint64_t(*chosen), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throw std::runtime_error("cannot read " + names[*chosen].toStdString());
    if (stat.size > kMaxAnimationBytes) throw std::runtime_error("the animation is too large");
    // Declared after the archive handle, so the entry is closed before the archive.
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), zip_uint64_t(*chosen), 0));
    if (!file) throw std::runtime_error("cannot open " + names[*chosen].toStdString());
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    zip_uint64_t got = 0;
    while (got < stat.size) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, stat.size - got);
        // A read may return less than asked, hence the loop; zero before the declared size means
        // the data ended early.
        if (n <= 0) throw std::runtime_error("the animation entry is damaged");
        got += zip_uint64_t(n);
    }
    return bytes;
}

} // namespace quirn
