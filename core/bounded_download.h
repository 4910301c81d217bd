#pragma once
// A download's body taken as it arrives and never held whole: each piece the reply has read
// goes on to a sink (a file, or a buffer of its own limit) at once, the reply's own buffer is
// kept small, and a body past the limit chosen for its kind is refused the moment it passes it
// (or at once, when the answer's length says so). Memory stays flat whatever the server sends.
// Each caller says in its own words what a refused body was. Runs on the reply's thread.
// Header-only: only code that talks HTTP includes it.

#include "platform/network/http_client.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kv {

class BoundedDownload {
public:
    // How much of the body the reply may hold before the sink takes it.
    static constexpr qint64 kPieceBytes = qint64(256) << 10;

    enum class Stop {
        none,
        // The body passed the limit: the rest was not taken.
        tooLarge,
        // The sink refused a piece (a disk that is full); the rest could not be kept.
        sinkRefused,
    };

    // Watches `reply` from now on; `sink` gets every piece, in order, and answers whether it kept it.
    BoundedDownload(HttpReply& reply, qint64 limit, std::function<bool(QByteArrayView)> sink)
        : m_state(std::make_shared<State>(State{&reply, limit, std::move(sink)}))
    {
        reply.setReadBufferSize(kPieceBytes);
        auto state = m_state;
        QObject::connect(&reply, &HttpReply::metaDataChanged, &reply, [state] {
            const QVariant length = state->reply->contentLength();
            if (state->stop == Stop::none && length.isValid() && length.toLongLong() > state->limit)
                state->refuse(Stop::tooLarge);
        });
        QObject::connect(&reply, &HttpReply::readyRead, &reply, [state] { state->take(); });
    }

    // Takes what the reply still holds; call it once the reply has finished.
    void finish() { m_state->take(); }
    Stop stop() const { return m_state->stop; }
    qint64 received() const { return m_state->received; }

private:
    struct State {
        HttpReply* reply;
        qint64 limit;
        std::function<bool(QByteArrayView)> sink;
        Stop stop = Stop::none;
        qint64 received = 0;

        void refuse(Stop why)
        {
            stop = why;
            reply->abort();
        }
        void take()
        {
            while (stop == Stop::none && reply->bytesAvailable() > 0) {
                const QByteArray piece = reply->read(kPieceBytes);
                if (piece.isEmpty())
                    return;
                received += piece.size();
                if (received > limit)
                    return refuse(Stop::tooLarge);
                if (!sink(piece))
                    return refuse(Stop::sinkRefused);
            }
        }
    };
    std::shared_ptr<State> m_state;
};

} // namespace kv
