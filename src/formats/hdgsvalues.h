#pragma once
// The value transfer of the formats: the same value list goes to and from the settings store and
// the format library, and the shared helpers of the format files.
#include "formats/vlhdgsclasses.h"

#include "platform/settingsstore.h"

#include <QString>
#include <QStringView>
#include <exception>
#include <limits>

namespace wdorn {

class HdgsValueIO {
public:
    virtual ~HdgsValueIO() = default;
    virtual bool isIni() const = 0;
    virtual bool has(const QString &name) const = 0;
    // Store: the value (a missing value or a wrong type raises). Library: def when missing or
    // not a number.
    virtual qint64 integer(const QString &name, qint64 def) const = 0;
    virtual QString text(const QString &name) const = 0;
    virtual void writeInteger(const QString &name, qint64 value) = 0;
    virtual void writeText(const QString &name, const QString &value) = 0;
};

namespace hdgs {

inline bool parseInteger(QStringView text, qint64 &value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        if (v > std::numeric_limits<int>::max() + qint64(1))
            return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        return false;
    value = v;
    return true;
}

// An integer part of a line: an optional sign and decimal digits, 32-bit.
inline bool parsePart(QStringView text, int &value)
{
    qint64 v = 0;
    if (!parseInteger(text, v))
        return false;
    value = int(v);
    return true;
}

inline int clampInt(qint64 v)
{
    return int(qBound(qint64(std::numeric_limits<int>::min()), v, qint64(std::numeric_limits<int>::max())));
}

class StoreIO : public HdgsValueIO {
public:
    StoreIO(const SettingsStore &store) : m_read(&store), m_key(HdgsRegPath()) {}
    StoreIO(SettingsStore &store) : m_read(&store), m_write(&store), m_key(HdgsRegPath()) {}
    bool isIni() const override { return false; }
    bool has(const QString &name) const override { return m_read->valueExists(m_key, name); }
    qint64 integer(const QString &name, qint64) const override { return m_read->readInteger(m_key, name); }
    QString text(const QString &name) const override { return m_read->readString(m_key, name); }
    void writeInteger(const QString &name, qint64 value) override { m_write->writeInteger(m_key, name, value); }
    void writeText(const QString &name, const QString &value) override { m_write->writeString(m_key, name, value); }

private:
    const SettingsStore *m_read = nullptr;
    SettingsStore *m_write = nullptr;
    QString m_key;
};

inline int optInt(const HdgsValueIO &io, const QString &name, int def)
{
    return io.has(name) ? clampInt(io.integer(name, def)) : def;
}

inline bool optBool(const HdgsValueIO &io, const QString &name, bool def)
{
    return io.has(name) ? io.integer(name, def ? 1 : 0) != 0 : def;
}

inline QString optText(const HdgsValueIO &io, const QString &name, const QString &def)
{
    return io.has(name) ? io.text(name) : def;
}

inline void writeBool(HdgsValueIO &io, const QString &name, bool value)
{
    io.writeInteger(name, value ? 1 : 0);
}

// The stored values of a format are listed once, in the value functions below (name, type,
// default, in order); a reader and a writer walk the same list. A missing value reads as its
// default, except in the settings store: Keep leaves the object's value, Required raises.
enum class Missing { Default, Keep, Required };

class ValueReader {
public:
    explicit ValueReader(const HdgsValueIO &io) : m_io(io) {}
    void integer(const char *name, int &value, int def, Missing missing = Missing::Default)
    {
        const QString n = QString::fromLatin1(name);
        if (!m_io.isIni() && missing == Missing::Required) {
            value = clampInt(m_io.integer(n, 0));
            return;
        }
        value = optInt(m_io, n, !m_io.isIni() && missing == Missing::Keep ? value : def);
    }
    void boolean(const char *name, bool &value, bool def) { value = optBool(m_io, QString::fromLatin1(name), def); }
    void text(const char *name, QString &value, const QString &def, Missing missing = Missing::Default)
    {
        value = optText(m_io, QString::fromLatin1(name), !m_io.isIni() && missing == Missing::Keep ? value : def);
    }

private:
    const HdgsValueIO &m_io;
};

class ValueWriter {
public:
    explicit ValueWriter(HdgsValueIO &io) : m_io(io) {}
    void integer(const char *name, int value, int, Missing = Missing::Default)
    {
        m_io.writeInteger(QString::fromLatin1(name), value);
    }
    void boolean(const char *name, bool value, bool) { writeBool(m_io, QString::fromLatin1(name), value); }
    void text(const char *name, const QString &value, const QString &, Missing = Missing::Default)
    {
        m_io.writeText(QString::fromLatin1(name), value);
    }

private:
    HdgsValueIO &m_io;
};

// Walks a value list and finds the first column or field number (a value named "...From",
// "...To" or "...Index") outside 0..kMaxHdColumn.
class ColumnCheck {
public:
    void integer(const char *name, int value, int, Missing = Missing::Default);
    void boolean(const char *, bool, bool) {}
    void text(const char *, const QString &, const QString &, Missing = Missing::Default) {}
    QString bad() const { return m_bad; }

private:
    QString m_bad;
};

// The message of a settings or format error, or of any other exception.
QString errorText(const std::exception &e);

} // namespace hdgs
} // namespace wdorn
