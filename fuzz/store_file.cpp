// Any content of ~/.nevlor.json: the store loads what it can, a save writes a file that reads back to exactly
// the same state without damage, and a damaged file is kept aside byte for byte before it is replaced.
#include "app/session/clock.h"
#include "app/ui/store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace nevlor;

namespace {

QTemporaryDir* folder = nullptr;
VirtualClock* virtualClock = nullptr;

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "store rule broken: %s\n", what);
        std::abort();
    }
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("TZ", "UTC"); // the file holds local times without a zone; keep them unambiguous here
    folder = new QTemporaryDir();
    virtualClock = new VirtualClock();
    Clock::install(virtualClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The format: what was read writes out and reads back unchanged and undamaged.
    const DecodedStore decoded = decodeStore(text);
    const QByteArray written = encodeStore(decoded.data);
    const DecodedStore again = decodeStore(written);
    require(!again.damaged, "the store's own file reads back as damaged");
    require(again.data == decoded.data, "the store's own file reads back differently");
    require(encodeStore(again.data) == written, "writing is not stable");

    // The loader on a real file, and the first save after it. Each save syncs to disk, so only one input in
    // eight (the same ones every time) takes this slower path.
    if (qHashBits(data, size) % 8 != 0)
        return 0;
    const QString path = folder->filePath(QStringLiteral(".nevlor.json"));
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size(), "fixture");
    }
    Store store(path);
    require(store.contacts() == decoded.data.contacts && store.blocked() == decoded.data.blocked &&
                store.language() == decoded.data.language,
            "the loader differs from the format");
    store.setGreeted();
    QDir dir(folder->path());
    const QStringList copies = dir.entryList({QStringLiteral(".nevlor.json.bad-*")}, QDir::Files | QDir::Hidden);
    require(copies.size() == (decoded.damaged ? 1 : 0), "a damaged file was not kept aside, or a sound one was");
    if (decoded.damaged)
        require(readAll(dir.filePath(copies[0])) == text, "the copy aside differs from the damaged file");
    require(Store(path).contacts() == decoded.data.contacts, "the saved file lost contacts");
    for (const QString& copy : copies)
        QFile::remove(dir.filePath(copy));
    return 0;
}
