/*
 * Runs HTTP exchanges as blocking calls on top of Qt's asynchronous network classes. Connect()
 * only stores the address and login and makes the manager; SendRequest() fixes the object and
 * starts the transfer; QueryResponse() waits, resends through the virtual issue() and fills
 * ResponseHeaders and ResponseBody. They must be called in that order, on a thread where Qt can
 * run an event loop. Query and form items belong before SendRequest(), and as no call here clears
 * them, they also go into the following requests.
 */
#include "app/vlhttpclasses.h"

#include "app/vlcommonfunc.h"

#include <QAuthenticator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <zlib.h>

namespace wdorn {

namespace {

const QString kGetAgent = QStringLiteral("wdorn HTTP GET");
const QString kPostAgent = QStringLiteral("wdorn HTTP POST");

// Only the value is escaped, so a name must already be fit for a URL. The items keep the order in
// which they were added, and a repeated name is sent repeatedly.
QString joinItems(const QList<TvlPostItem> &items)
{
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        out += items.at(i).name + QLatin1Char('=') + UrlEscape(items.at(i).value);
        if (i + 1 < items.size())
            out += QLatin1Char('&');
    }
    return out;
}

// Falls back to Latin-1, which maps each byte to one character, when Qt has no GB18030 converter.
// NUL characters are removed in both cases.
QString decodeBody(const QByteArray &bytes)
{
    QStringDecoder decoder("GB18030");
    QString text = decoder.isValid() ? decoder.decode(bytes) : QString::fromLatin1(bytes);
    text.remove(QChar(0));
    return text;
}

QString errorText(const QNetworkReply *reply)
{
    return QStringLiteral("error %1: %2").arg(int(reply->error())).arg(reply->errorString());
}

} // namespace

const QList<TvlStatusCode> &HttpStatusTable()
{
    static const QList<TvlStatusCode> table{
        {100, QStringLiteral("OK to continue with request")},
        {101, QStringLiteral("server has switched protocols in upgrade header")},
        {200, QStringLiteral("request completed")},
        {201, QStringLiteral("object created, reason = new URI")},
        {202, QStringLiteral("async completion (TBS)")},
        {203, QStringLiteral("partial completion")},
        {204, QStringLiteral("no info to return")},
        {205, QStringLiteral("request completed, but clear form")},
        {206, QStringLiteral("partial GET furfilled")},
        {300, QStringLiteral("server couldn't decide what to return")},
        {301, QStringLiteral("object permanently moved")},
        {302, QStringLiteral("object temporarily moved")},
        {303, QStringLiteral("redirection w/ new access method")},
        {304, QStringLiteral("if-modified-since was not modified")},
        {305, QStringLiteral("redirection to proxy, location header specifies proxy to use")},
        {307, QStringLiteral("HTTP/1.1: keep same verb")},
        {400, QStringLiteral("invalid syntax")},
        {401, QStringLiteral("access denied")},
        {402, QStringLiteral("payment required")},
        {403, QStringLiteral("request forbidden")},
        {404, QStringLiteral("object not found")},
        {405, QStringLiteral("method is not allowed")},
        {406, QStringLiteral("no response acceptable to client found")},
        {407, QStringLiteral("proxy authentication required")},
        {408, QStringLiteral("server timed out waiting for request")},
        {409, QStringLiteral("user should resubmit with more info")},
        {410, QStringLiteral("the resource is no longer available")},
        {411, QStringLiteral("the server refused to accept request w/o a length")},
        {412, QStringLiteral("precondition given in request failed")},
        {413, QStringLiteral("request entity was too large")},
        {414, QStringLiteral("request URI too long")},
        {415, QStringLiteral("unsupported media type")},
        {449, QStringLiteral("retry after doing the appropriate action")},
        {500, QStringLiteral("500,Internal server error")},
        {501, QStringLiteral("501,Required not supported")},
        {502, QStringLiteral("502,Error response received from gateway")},
        {503, QStringLiteral("503,Temporarily overloaded")},
        {504, QStringLiteral("504,Timed out waiting for gateway")},
        {505, QStringLiteral("505,HTTP version not supported")}};
    return table;
}

// The first match wins. A code outside the built-in table, such as 429, gives the fallback text,
// which does not contain the number.
QString GetStatusText(const QList<TvlStatusCode> &table, int code)
{
    for (const TvlStatusCode &s : table) {
        if (s.code == code)
            return s.text;
    }
    return QStringLiteral("Unknown status code ");
}

QString BuildQueryPath(const QString &path, const QList<TvlPostItem> &items)
{
    QString out = path;
    if (items.isEmpty())
        return out;
    IncludeTrailingChar(out, QLatin1Char('?'));
    return out + joinItems(items);
}

QString BuildFormBody(const QList<TvlPostItem> &items)
{
    return joinItems(items);
}

QByteArray GunzipWhole(const QByteArray &packed)
{
    QTemporaryFile file;
    // gzopen opens the file by name on its own, so the bytes must have left Qt's buffer first;
    // hence the flush.
    if (!file.open() || file.write(packed) != packed.size() || !file.flush())
        return {};
    gzFile gz = gzopen(QFile::encodeName(file.fileName()).constData(), "rb");
    if (!gz)
        return {};
    QByteArray out;
    char piece[16384];
    for (;;) {
        const int n = gzread(gz, piece, sizeof piece);
        if (n <= 0) {
            // Zero is the end of the data; a negative count is a zlib error, and then the part
            // unpacked so far is dropped rather than returned.
            if (n < 0)
                out.clear();
            break;
        }
        out.append(piece, n);
    }
    gzclose(gz);
    return out;
}

// The kind is a label for RequestKind(), 0 for GET and 1 for POST; nothing here branches on it.
IvlHttp::IvlHttp(int kind) : m_kind(kind) {}

IvlHttp::~IvlHttp()
{
    // The reply has to go while the manager still lives, and the members are destroyed only after
    // this body.
    resetReply();
}

void IvlHttp::resetReply()
{
    if (m_reply) {
        // Disconnected first because abort() emits finished(), which must not reach a slot any
        // more. The manager does not delete replies by itself, so this is where they are released.
        m_reply->disconnect();
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

bool IvlHttp::Connect(const QString &server, const QString &userName, const QString &password)
{
    m_server = server.trimmed();
    m_userName = userName;
    m_password = userName.isEmpty() ? QString() : password;
    // The manager is the parent of its replies: deleting it first would leave m_reply dangling.
    resetReply();
    m_manager.reset();
    if (m_server.isEmpty())
        return false;
    m_manager = std::make_unique<QNetworkAccessManager>();
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_manager->setAutoDeleteReplies(false);
    QObject::connect(m_manager.get(), &QNetworkAccessManager::authenticationRequired,
                     [this](QNetworkReply *reply, QAuthenticator *auth) {
                         // Offered once per request: a refused login ends as a status text.
                         if (m_userName.isEmpty() || reply->property("authTried").toBool())
                             return;
                         // The mark sits on the reply, and a resend makes a new one, so each
                         // attempt may offer the login once.
                         reply->setProperty("authTried", true);
                         auth->setUser(m_userName);
                         auth->setPassword(m_password);
                     });
    return true;
}

QString IvlHttp::requestUrl() const
{
    QString host = m_server;
    if (host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        host = host.mid(7);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    QString path = BuildQueryPath(m_object, m_query);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return QStringLiteral("http://") + host + path;
}

// Returns true only for status 200 with a body. Each attempt has its own deadline, so with the
// default values the waits can add up to 3 times 20 seconds. User input is held back meanwhile,
// but timers and other events still run, so their handlers must not destroy this object or start
// another request on it.
bool IvlHttp::QueryResponse(QString *error)
{
    if (error)
        error->clear();
    ResponseHeaders.clear();
    ResponseBody.clear();
    if (!m_reply) {
        if (error)
            *error = QStringLiteral("Handle to HINTERNET requet is null. ");
        return false;
    }
    for (;;) {
        if (!m_reply->isFinished()) {
            QEventLoop loop;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(m_reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            deadline.start(m_timeoutMs);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        // Both tests are needed: a reply that has its status but is still loading at the deadline
        // counts as timed out, and a finished one without a status got no HTTP answer. A 404 has a
        // status and is not sent again.
        const bool finished = m_reply->isFinished();
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (finished && status.isValid())
            break;
        // No reply at all (time-out, connection closed or refused): send again, a bounded number of times.
        const QString text = finished ? errorText(m_reply) : QStringLiteral("error 12002: The operation timed out");
        // SendRequest() set the count to 1, so a limit of 3 allows two resends. A POST is repeated
        // too and may reach the server more than once.
        if (m_attempts >= kMaxAttempts) {
            if (error)
                *error = QStringLiteral("HttpQueryInfo error.\r\n%1 ").arg(text);
            resetReply();
            return false;
        }
        resetReply();
        issue();
        ++m_attempts;
    }

    const int code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code != 200) {
        if (error)
            *error = GetStatusText(HttpStatusTable(), code);
        return false;
    }
    QString headers = QStringLiteral("HTTP/1.1 %1 %2\r\n")
                          .arg(code)
                          .arg(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    QString encoding;
    bool encodingSeen = false;
    for (const auto &[name, value] : m_reply->rawHeaderPairs()) {
        headers += QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value) + QStringLiteral("\r\n");
        // The first Content-Encoding counts; a later one is only copied into the header text.
        if (!encodingSeen && name.compare("Content-Encoding", Qt::CaseInsensitive) == 0) {
            encoding = QString::fromLatin1(value).trimmed();
            encodingSeen = true;
        }
    }
    ResponseHeaders = headers + QStringLiteral("\r\n");
    // This drains the reply, so a body can be fetched only once for each SendRequest().
    QByteArray body = m_reply->readAll();
    if (body.isEmpty())
        return false;
    if (encoding.compare(QLatin1String("gzip"), Qt::CaseInsensitive) == 0)
        body = GunzipWhole(body);
    ResponseBody = decodeBody(body);
    return true;
}

TvlHttpGet::TvlHttpGet() : IvlHttp(0) {}

// Common start of GET and POST. The object is stored first because requestUrl() reads it, and the
// old reply is dropped so that a failed start leaves no earlier answer for QueryResponse(). The
// manager is null until Connect() has succeeded.
bool TvlHttpGet::beginRequest(const QString &object, const QString &openError, QString *error)
{
    if (error)
        error->clear();
    m_object = object;
    ResponseHeaders.clear();
    ResponseBody.clear();
    resetReply();
    const QUrl url(requestUrl());
    if (!m_manager || !url.isValid()) {
        if (error)
            *error = openError.arg(QStringLiteral("error 12005: invalid address"));
        return false;
    }
    return true;
}

bool TvlHttpGet::SendRequest(const QString &object, QString *error)
{
    if (!beginRequest(object, QStringLiteral("HttpOpenRequest() error : \r\n%1 "), error))
        return false;
    m_attempts = 1;
    issue();
    return true;
}

// Expects that beginRequest() has checked the manager and that m_reply is null, since the pointer
// is simply overwritten.
void TvlHttpGet::issue()
{
    // Braces, because with parentheses this would declare a function.
    QNetworkRequest request{QUrl(requestUrl())};
    request.setHeader(QNetworkRequest::UserAgentHeader, kGetAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Asked for explicitly, so the packed body arrives as sent and is unpacked here.
    request.setRawHeader("Accept-Encoding", "gzip");
    m_reply = m_manager->get(request);
}

TvlHttpPost::TvlHttpPost() : TvlHttpGet(1) {}

// Fixes the body and header text so that a resend repeats them; form items added later wait for
// the next SendRequest().
bool TvlHttpPost::SendRequest(const QString &object, QString *error)
{
    if (!beginRequest(object, QStringLiteral("HttpOpenRequest error.\r\n%1"), error))
        return false;
    const QString form = BuildFormBody(m_form);
    QStringEncoder encoder("GB18030");
    m_body = encoder.isValid() ? QByteArray(encoder.encode(form)) : form.toLatin1();
    QString referrer = m_server.startsWith(QLatin1String("http://")) ? m_server : QStringLiteral("http://") + m_server;
    IncludeTrailingChar(referrer, QLatin1Char('/'));
    referrer += m_object;
    // Built after m_body, whose size goes into the length line. The text serves RequestHeaders()
    // and is taken apart again by issue(), so each line must keep its name, colon and value.
    m_headers = QStringLiteral("Accept: text/html, application/xhtml+xml, */*\r\n")
                + QStringLiteral("Accept-Language: en-US,zh-CN;q=0.5\r\n") + QStringLiteral("Cache-Control: no-cache\r\n")
                + QStringLiteral("Connection: Keep-Alive\r\n") + QStringLiteral("Referer: %1\r\n").arg(referrer)
                + QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n")
                + QStringLiteral("Content-length:%1\r\n\r\n").arg(m_body.size());
    m_attempts = 1;
    issue();
    return true;
}

void TvlHttpPost::issue()
{
    QNetworkRequest request{QUrl(requestUrl())};
    request.setHeader(QNetworkRequest::UserAgentHeader, kPostAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept-Encoding", "gzip");
    for (const QString &line : m_headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // The first colon ends the name, so the colons inside the Referer address stay in the
        // value.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        const QByteArray name = line.left(colon).toLatin1();
        // Qt sets the length itself from the body given to post().
        if (name.compare("Content-length", Qt::CaseInsensitive) != 0)
            request.setRawHeader(name, line.mid(colon + 1).trimmed().toUtf8());
    }
    m_reply = m_manager->post(request, m_body);
}

} // namespace wdorn
