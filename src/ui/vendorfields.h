#pragma once
// The reseller record's fields as the About and OEM dialogs show them, and their navy text.
#include "db/startgraph.h"

#include <QString>
#include <span>

class QWidget;

namespace wdorn {

// A reseller field: its label, the suffix of its edit and label names, its record member.
struct VendorField {
    const char *label;
    const char *name;
    QString TSoftVender::*member;
};
std::span<const VendorField> VendorFields();

void SetNavyText(QWidget *w);
// The stored record; an empty one when it cannot be read.
TSoftVender LoadSoftVender();

} // namespace wdorn
