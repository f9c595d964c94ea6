// IPC data from a local peer: the byte stream is cut into events as the IPC handler cuts it, and
// every piece it accepts must parse back as one whole event of the same bytes.
#include "host/TlEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDataStream>
#include <QIODevice>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    const QByteArray bytes(reinterpret_cast<const char*>(aData), static_cast<qsizetype>(aSize));
    QDataStream::Status status = QDataStream::Ok;
    std::unique_ptr<Tl::Event> whole(Tl::Event::fromByteArray(bytes, &status));
    if (!whole || (status != QDataStream::Ok && !whole->args().isEmpty()))
        std::abort();

    QDataStream stream(bytes);
    qsizetype used = 0;
    while (used < bytes.size()) {
        stream.startTransaction();
        Tl::Event::skipOne(stream);
        const bool incomplete = stream.status() == QDataStream::ReadPastEnd;
        const bool complete = stream.commitTransaction();
        // The in-place measure agrees with the stream on every input.
        const qsizetype measured = Tl::Event::measureOne(QByteArrayView(bytes).sliced(used));
        if (!complete) {
            if (measured != (incomplete ? 0 : -1))
                std::abort();
            break;
        }
        const qsizetype end = stream.device()->pos();
        if (end <= used || measured != end - used)
            std::abort();
        const QByteArray piece = bytes.mid(used, end - used);
        std::unique_ptr<Tl::Event> event(Tl::Event::fromByteArray(piece, &status));
        if (status != QDataStream::Ok)
            std::abort();
        (void)event->argsToString();
        used = end;
    }
    return 0;
}
