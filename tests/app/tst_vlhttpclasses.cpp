// The HTTP client against a local server that answers each connection as the test scripts it:
// query and form encoding, redirects, gzip replies larger than three times their packed size,
// status texts, a server that never answers (time-out) and one that drops the first connection.
#include "app/vlhttpclasses.h"

#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <zlib.h>

#include <functional>

using namespace wdorn;

namespace {

// What the server does with one request: a reply, or nothing (close at once, or never answer).
struct Answer {
    // Close drops the connection without a reply, while Hang keeps it open and silent, so the
    // client has to time out.
    enum Kind { Reply, Close, Hang } kind = Reply;
    // Used by Reply alone: the complete response, with status line and headers.
    QByteArray bytes;
};

// Builds a full response with a Content-Length that fits the body. Each header line in extra must
// bring its own line end, because the blank line that ends the headers follows directly.
QByteArray reply(int code, const QByteArray &reason, const QByteArray &body, const QByteArray &extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

QByteArray gzip(const QByteArray &data)
{
    z_stream s{};
    // A window value of 31 is 15 for the largest window plus 16, which makes zlib write a gzip
    // header and trailer instead of its own format.
    deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized for the worst case, so one deflate() call with Z_FINISH can take all the
    // input. It is cut to the real length afterwards.
    QByteArray out(int(deflateBound(&s, data.size())) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

// Listens on a free local port and lets the test's script decide what happens to each complete
// request. It lives in the test's own thread, so it can answer only while the event loop runs,
// including while the client waits for its reply.
class ScriptedServer : public QTcpServer {
public:
    // The index counts the requests from 0 across all connections. The script must be set before
    // the first request arrives.
    std::function<Answer(const QByteArray &request, int index)> script;
    QList<QByteArray> requests;

    ScriptedServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { handle(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(serverPort()); }

private:
    void handle(QTcpSocket *s)
    {
        // A request may arrive in pieces, so the bytes received so far are kept on the socket
        // itself, apart from those of other connections.
        QByteArray buffer = s->property("buffer").toByteArray() + s->readAll();
        s->setProperty("buffer", buffer);
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Stays 0 for a request without a body, such as a GET, which is then complete at the blank
        // line.
        qsizetype length = 0;
        for (const QByteArray &line : buffer.left(end).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the length of the blank line's "\r\n\r\n". Until the whole body is there, the
        // next readyRead tries again.
        if (buffer.size() < end + 4 + length)
            return;
        s->setProperty("buffer", QByteArray());
        // The request is stored before the script runs, so the size minus one is its index.
        requests << buffer;
        const Answer a = script(buffer, int(requests.size()) - 1);
        if (a.kind == Answer::Close)
            s->abort();
        else if (a.kind == Answer::Reply) {
            // disconnectFromHost() still sends the written bytes before closing, whereas abort()
            // above drops the connection at once. Hang takes neither branch.
            s->write(a.bytes);
            s->disconnectFromHost();
        }
    }
};

} // namespace

class TestHttp : public QObject {
    Q_OBJECT
private slots:
    void encodingAndStatusTexts()
    {
        // Characters beyond ASCII become %u and four hex digits, and a blank becomes %20.
        QCOMPARE(BuildQueryPath(QStringLiteral("/p.asp"), {{"a", "1"}, {"b", "中 "}}),
                 QStringLiteral("/p.asp?a=1&b=%u4e2d%20"));
        // A path that already ends in a question mark does not get a second one.
        QCOMPARE(BuildQueryPath(QStringLiteral("/p.asp?"), {{"a", "1"}}), QStringLiteral("/p.asp?a=1"));
        QCOMPARE(BuildQueryPath(QStringLiteral("/p.asp"), {}), QStringLiteral("/p.asp"));
        QCOMPARE(BuildFormBody({{"x", "1"}, {"y", "a-b"}}), QStringLiteral("x=1&y=a%2db"));
        QCOMPARE(HttpStatusTable().size(), 39);
        QCOMPARE(GetStatusText(HttpStatusTable(), 404), QStringLiteral("object not found"));
        // 418 is not in the table, so the general text comes back.
        QCOMPARE(GetStatusText(HttpStatusTable(), 418), QStringLiteral("Unknown status code "));
        TvlHttpGet idle;
        QString error;
        // Without a request sent before it, QueryResponse() fails and explains why in the given
        // string.
        QVERIFY(!idle.QueryResponse(&error));
        QCOMPARE(error, QStringLiteral("Handle to HINTERNET requet is null. "));
    }

    // One GET per row: the server's answers in order, and what the client reads.
    void get_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");  // "close" and "hang" answer nothing
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("requests");
        // A run of one letter packs to far less than a third of its size, so an output buffer of
        // three times the packed size would be too small.
        const QByteArray big(300000, 'a');
        // The reply is sent in GB18030 and must arrive as the right Unicode text.
        QTest::newRow("plain") << QList<QByteArray>{reply(200, "OK", QStringEncoder("GB18030").encode(QStringLiteral("你好")))} << true << "你好" << "" << 1;
        QTest::newRow("redirect") << QList<QByteArray>{reply(302, "Found", "", "Location: /final\r\n"),
                                                       reply(200, "OK", "final")}
                                  << true << "final" << "" << 2;
        // The header's unusual case checks that its name and value are matched without regard to
        // case.
        QTest::newRow("gzip beyond three times") << QList<QByteArray>{reply(200, "OK", gzip(big), "content-encoding: GZip\r\n")}
                                                 << true << QString::fromLatin1(big) << "" << 1;
        // On an error status the body "x" is not kept, and the message is the table's text for
        // 404.
        QTest::newRow("not found") << QList<QByteArray>{reply(404, "Not Found", "x")} << false << ""
                                   << "object not found" << 1;
        // An empty body counts as a failure although the status is 200, and no error text is
        // given.
        QTest::newRow("empty body") << QList<QByteArray>{reply(200, "OK", "")} << false << "" << "" << 1;
        QTest::newRow("dropped once") << QList<QByteArray>{"close", reply(200, "OK", "again")} << true << "again" << ""
                                      << 2;
        // Silence and dropped connections are retried until kMaxAttempts is reached, and both end
        // with the same error.
        QTest::newRow("never answers") << QList<QByteArray>{"hang", "hang", "hang"} << false << ""
                                       << "HttpQueryInfo error.\r\n" << IvlHttp::kMaxAttempts;
        QTest::newRow("always dropped") << QList<QByteArray>{"close", "close", "close"} << false << ""
                                        << "HttpQueryInfo error.\r\n" << IvlHttp::kMaxAttempts;
    }
    void get()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(bool, ok);
        QFETCH(QString, body);
        QFETCH(QString, error);
        QFETCH(int, requests);
        ScriptedServer server;
        server.script = [&](const QByteArray &, int i) {
            // Requests beyond the listed answers are closed, so an unexpected extra attempt gets
            // no reply.
            const QByteArray a = answers.value(i, "close");
            if (a == "close")
                return Answer{Answer::Close, {}};
            if (a == "hang")
                return Answer{Answer::Hang, {}};
            return Answer{Answer::Reply, a};
        };
        TvlHttpGet http;
        // A short time-out keeps the row that never answers from holding up the run, as it has to
        // expire for each attempt.
        http.SetTimeout(500);
        http.AddQueryItem(QStringLiteral("q"), QStringLiteral("a-b"));
        QVERIFY(http.Connect(server.host(), QStringLiteral("user"), QStringLiteral("secret")));
        QString text;
        // Sending succeeds in every row, even when the server drops the connection or stays
        // silent; the failure shows in QueryResponse().
        QVERIFY(http.SendRequest(QStringLiteral("/p.asp"), &text));
        QCOMPARE(http.QueryResponse(&text), ok);
        QCOMPARE(http.ResponseBody, body);
        // More detail may follow the expected error, so just its start is compared. Without an
        // expected error the text must be empty.
        QVERIFY2(error.isEmpty() ? text.isEmpty() : text.startsWith(error), qPrintable(text));
        // The password given to Connect() must not leak into a message.
        QVERIFY(!text.contains(QStringLiteral("secret")));
        // The network layer may itself resend once over a dropped connection.
        QVERIFY2(server.requests.size() >= requests && server.requests.size() <= 2 * requests,
                 qPrintable(QString::number(server.requests.size())));
        QVERIFY2(server.requests.first().startsWith("GET /p.asp?q=a-b HTTP/1.1\r\n"), server.requests.first().constData());
        // After a redirect these are the headers of the final reply, not those of the 302.
        if (ok)
            QVERIFY(http.ResponseHeaders.startsWith(QStringLiteral("HTTP/1.1 200 OK\r\n")));
    }

    void post()
    {
        ScriptedServer server;
        server.script = [](const QByteArray &, int) { return Answer{Answer::Reply, reply(200, "OK", "done")}; };
        TvlHttpPost http;
        // In a POST the query item goes into the request line, while the form items make up the
        // body.
        http.AddQueryItem(QStringLiteral("id"), QStringLiteral("7"));
        http.AddFormItem(QStringLiteral("x"), QStringLiteral("1"));
        http.AddFormItem(QStringLiteral("y"), QStringLiteral("中"));
        QVERIFY(http.Connect(server.host(), {}, {}));
        QVERIFY(http.SendRequest(QStringLiteral("/up.asp")));
        QString error;
        QVERIFY(http.QueryResponse(&error));
        QCOMPARE(http.ResponseBody, QStringLiteral("done"));
        const QByteArray request = server.requests.value(0);
        QVERIFY(request.startsWith("POST /up.asp?id=7 HTTP/1.1\r\n"));
        // The body must directly follow the blank line and end the request, with nothing after the
        // last item.
        QVERIFY(request.endsWith("\r\n\r\nx=1&y=%u4e2d"));
        QVERIFY(request.contains(QByteArray("Referer: http://" + server.host().toLatin1() + "//up.asp\r\n")));
        QVERIFY(request.contains("Content-Type: application/x-www-form-urlencoded\r\n"));
        // The length is that of the encoded form: x=1&y=%u4e2d has 12 characters.
        QVERIFY(http.RequestHeaders().endsWith(QStringLiteral("Content-length:12\r\n\r\n")));
    }
};

QTEST_MAIN(TestHttp)
#include "tst_vlhttpclasses.moc"
