#pragma once
// A small synchronous HTTP client: GET with query parameters, form POST with query parameters and
// form fields. The reply's status, raw headers and body are read whole; a gzip-encoded body is
// unpacked with zlib through a temporary file. Every failure becomes an English error text. Waits
// run a local event loop with a deadline; a request that got no reply at all is sent again a
// bounded number of times. Credentials go to the server only, never into texts or logs.
#include <QList>
#include <QString>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace wdorn {

struct TvlPostItem {
    QString name;
    QString value;
};

struct TvlStatusCode {
    int code;
    QString text;
};

const QList<TvlStatusCode> &HttpStatusTable();
// The text of a code, or "Unknown status code " when the table has none.
QString GetStatusText(const QList<TvlStatusCode> &table, int code);
// "?" unless the path ends with one, then name=escaped value pairs joined by "&" (nothing without
// items); the form body is the same without the leading character.
QString BuildQueryPath(const QString &path, const QList<TvlPostItem> &items);
QString BuildFormBody(const QList<TvlPostItem> &items);
// The text of a packed gzip block, unpacked in full through a temporary file ("" when unreadable).
QByteArray GunzipWhole(const QByteArray &packed);

class IvlHttp {
public:
    static constexpr int kSendTimeoutMs = 20000;
    static constexpr int kMaxAttempts = 3;

    virtual ~IvlHttp();

    void AddQueryItem(const QString &name, const QString &value) { m_query.append({name, value}); }
    void AddFormItem(const QString &name, const QString &value) { m_form.append({name, value}); }

    virtual bool Connect(const QString &server, const QString &userName, const QString &password);
    virtual bool SendRequest(const QString &object, QString *error = nullptr) = 0;
    bool QueryResponse(QString *error = nullptr);

    // The wait for a reply (tests shorten it).
    void SetTimeout(int ms) { m_timeoutMs = ms; }
    // Requests sent for the last reply (1 without a resend).
    int Attempts() const { return m_attempts; }
    int RequestKind() const { return m_kind; }

    QString ResponseHeaders;
    QString ResponseBody;

protected:
    explicit IvlHttp(int kind);
    // Sends the current request (again); the reply is kept.
    virtual void issue() = 0;
    QString requestUrl() const;
    void resetReply();

    int m_kind;
    QString m_server;
    QString m_object;
    QString m_userName;
    QString m_password;
    QList<TvlPostItem> m_query;
    QList<TvlPostItem> m_form;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QNetworkReply *m_reply = nullptr;
    int m_timeoutMs = kSendTimeoutMs;
    int m_attempts = 0;
};

class TvlHttpGet : public IvlHttp {
public:
    TvlHttpGet();
    bool SendRequest(const QString &object, QString *error = nullptr) override;

protected:
    explicit TvlHttpGet(int kind) : IvlHttp(kind) {}
    void issue() override;
    // Clears the last response and checks the address; false with the error in openError's form
    // (its %1 the reason) when no request can be made.
    bool beginRequest(const QString &object, const QString &openError, QString *error);
};

class TvlHttpPost : public TvlHttpGet {
public:
    TvlHttpPost();
    bool SendRequest(const QString &object, QString *error = nullptr) override;
    // The header text of the last POST.
    QString RequestHeaders() const { return m_headers; }

protected:
    void issue() override;

private:
    QString m_headers;
    QByteArray m_body;
};

} // namespace wdorn
