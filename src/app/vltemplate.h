#pragma once
// Owning containers. Every container owns its elements: an element is a heap object that the
// container deletes when its entry is deleted, when the container is cleared and when it is destroyed.
// A caller hands an element over by adding it and never deletes it itself. None of them locks; an
// owner that shares one between threads guards it with its own TvlCriticalSection.
//
// An element destructor may raise wdorn::Exception (declare it noexcept(false)); Clear and Delete then
// raise a new Exception with their own text around the inner message. Elements already deleted are
// no longer reachable through the container, so nothing is ever deleted twice. A destructor of a
// container never raises: a failure while it clears is written to the log.
#include "platform/vlexception.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <functional>
#include <memory>
#include <new>

namespace wdorn {

namespace detail {
void reportDestructorFailure(const char *container, const QString &message);
[[noreturn]] void throwIndexError(const char *container, int index, int count);
QString allocFailedText();
} // namespace detail

// Deletes the object a pointer variable holds and sets the variable to null; nothing for null.
template <class T>
void DeleteAndNull(T *&pointer)
{
    if (pointer) {
        T *object = pointer;
        pointer = nullptr;
        delete object;
    }
}

// A list of texts (keys or captions), each with an owned object. Not sorted, duplicate texts allowed,
// IndexOf ignores case.
template <class T>
class TvlStringList {
public:
    struct Entry {
        QString text;
        T *object = nullptr;
    };

    TvlStringList() = default;
    TvlStringList(const TvlStringList &) = delete;
    TvlStringList &operator=(const TvlStringList &) = delete;
    virtual ~TvlStringList()
    {
        try {
            Clear();
        } catch (const Exception &e) {
            detail::reportDestructorFailure("TvlStringList", e.message());
        }
    }

    int Count() const { return int(m_entries.size()); }
    bool IsEmpty() const { return m_entries.isEmpty(); }

    // Appends an entry and takes ownership of the object; returns its index.
    int Add(const QString &text, T *object = nullptr)
    {
        m_entries.append(Entry{text, object});
        return Count() - 1;
    }
    int AddObject(const QString &text, T *object) { return Add(text, object); }
    void Insert(int index, const QString &text, T *object = nullptr)
    {
        if (index < 0 || index > Count())
            detail::throwIndexError("TvlStringList", index, Count());
        m_entries.insert(index, Entry{text, object});
    }

    // First entry whose text equals the given one without regard to case; -1 when none.
    int IndexOf(const QString &text) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (m_entries[i].text.compare(text, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    int IndexOfObject(const T *object) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (m_entries[i].object == object)
                return i;
        }
        return -1;
    }

    const QString &Strings(int index) const { return at(index).text; }
    T *Objects(int index) const { return at(index).object; }
    void SetString(int index, const QString &text) { entry(index).text = text; }
    QStringList Texts() const
    {
        QStringList texts;
        texts.reserve(Count());
        for (const Entry &e : m_entries)
            texts.append(e.text);
        return texts;
    }

    void Exchange(int a, int b)
    {
        entry(a);
        entry(b);
        m_entries.swapItemsAt(a, b);
    }
    // Orders the entries by text without regard to case; entries with equal texts keep their order.
    void Sort()
    {
        CustomSort([](const Entry &a, const Entry &b) {
            return a.text.compare(b.text, Qt::CaseInsensitive) < 0;
        });
    }
    void CustomSort(const std::function<bool(const Entry &, const Entry &)> &less)
    {
        std::stable_sort(m_entries.begin(), m_entries.end(), less);
    }

    // Deletes the objects from the last entry down to the first and empties the list.
    virtual void Clear()
    {
        try {
            while (!m_entries.isEmpty()) {
                T *object = m_entries.last().object;
                m_entries.removeLast();
                delete object;
            }
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("Failed to call TvlStringList::Clear().\r\n") + e.message());
        }
    }
    // Deletes the object of the entry and removes the entry; an index out of range is ignored.
    virtual void Delete(int index)
    {
        if (index < 0 || index >= Count())
            return;
        T *object = m_entries[index].object;
        m_entries.removeAt(index);
        try {
            delete object;
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("Failed to call TvlStringList::Delete().\r\n") + e.message());
        }
    }

private:
    const Entry &at(int index) const
    {
        if (index < 0 || index >= Count())
            detail::throwIndexError("TvlStringList", index, Count());
        return m_entries[index];
    }
    Entry &entry(int index)
    {
        if (index < 0 || index >= Count())
            detail::throwIndexError("TvlStringList", index, Count());
        return m_entries[index];
    }

    QList<Entry> m_entries;
};

// A list of owned objects.
template <class T>
class TvlList {
public:
    TvlList() = default;
    TvlList(const TvlList &) = delete;
    TvlList &operator=(const TvlList &) = delete;
    virtual ~TvlList()
    {
        try {
            Clear();
        } catch (const Exception &e) {
            detail::reportDestructorFailure("TvlList", e.message());
        }
    }

    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    int Add(T *item)
    {
        m_items.append(item);
        return Count() - 1;
    }
    void Insert(int index, T *item)
    {
        if (index < 0 || index > Count())
            detail::throwIndexError("TvlList", index, Count());
        m_items.insert(index, item);
    }
    T *Items(int index) const
    {
        if (index < 0 || index >= Count())
            detail::throwIndexError("TvlList", index, Count());
        return m_items[index];
    }
    int IndexOf(const T *item) const
    {
        for (int i = 0; i < Count(); ++i) {
            if (m_items[i] == item)
                return i;
        }
        return -1;
    }
    void Exchange(int a, int b)
    {
        Items(a);
        Items(b);
        m_items.swapItemsAt(a, b);
    }
    // Orders the items; equal items keep their order.
    void Sort(const std::function<bool(const T &, const T &)> &less)
    {
        std::stable_sort(m_items.begin(), m_items.end(), [&less](const T *a, const T *b) {
            return less(*a, *b);
        });
    }

    // Deletes the items from the first to the last and empties the list.
    virtual void Clear()
    {
        try {
            while (!m_items.isEmpty())
                delete m_items.takeFirst();
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("TvlList Clear() failed with: ") + e.message() + QStringLiteral(".\r\n"));
        }
    }
    // Deletes the item and removes it; an index out of range is ignored.
    virtual void Delete(int index)
    {
        if (index < 0 || index >= Count())
            return;
        T *item = m_items.takeAt(index);
        try {
            delete item;
        } catch (const Exception &e) {
            throw Exception(QStringLiteral("Failed to call TvlList::Delete().\r\n") + e.message());
        }
    }

private:
    QList<T *> m_items;
};

// Owning keyed list plus the index of the entry its owner works with (-1 for none; the holder never
// changes it itself). Entry texts are the captions shown in combo boxes.
template <class T>
class TvlStrItems {
public:
    TvlStringList<T> List;
    int ItemIndex = -1;

    int Count() const { return List.Count(); }
    // The object at the index; null when the index is negative or not below the count.
    T *GetItem(int index) const
    {
        return index >= 0 && index < List.Count() ? List.Objects(index) : nullptr;
    }
    int Add(const QString &text, T *item) { return List.Add(text, item); }
    // Appends a new copy of the item under the text.
    int AddCopy(const QString &text, const T &item)
    {
        std::unique_ptr<T> copy(new (std::nothrow) T(item));
        if (!copy)
            throw Exception(detail::allocFailedText());
        const int index = List.Add(text, copy.get());
        copy.release();
        return index;
    }
    void Clear() { List.Clear(); }
    // Makes target a copy of the entries, texts and object pointers. The target does not own the
    // objects: drop it before this holder is cleared or destroyed.
    void AssignTo(QList<QPair<QString, T *>> &target) const
    {
        target.clear();
        for (int i = 0; i < List.Count(); ++i)
            target.append(qMakePair(List.Strings(i), List.Objects(i)));
    }
};

// Owning list holder.
template <class T>
class TvlItems {
public:
    TvlList<T> List;

    int Count() const { return List.Count(); }
    T *GetItem(int index) const { return index >= 0 && index < List.Count() ? List.Items(index) : nullptr; }
    int AddCopy(const T &item)
    {
        std::unique_ptr<T> copy(new (std::nothrow) T(item));
        if (!copy)
            throw Exception(detail::allocFailedText());
        const int index = List.Add(copy.get());
        copy.release();
        return index;
    }
};

// A node of a doubly linked chain that holds its value by value. Destroying a node destroys its value
// only; the owner of a chain walks it and deletes each node.
template <class T>
struct TvlLinkNode {
    TvlLinkNode *Prev = nullptr;
    T Value{};
    TvlLinkNode *Next = nullptr;

    // Creates a node with a default value and links it after this node (call it on the tail: the
    // node that was next before is not relinked).
    TvlLinkNode *AppendNew()
    {
        auto *node = new TvlLinkNode;
        node->Prev = this;
        Next = node;
        return node;
    }
};

} // namespace wdorn
