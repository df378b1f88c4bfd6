/*
 * Ties each vendor field's label and key to a member pointer, so callers can loop over the fields
 * of a TSoftVender, and adds helpers for navy text and for loading the record.
 */
#include "ui/vendorfields.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace wdorn {

namespace {

const VendorField kVendorFields[] = {
    {"公司名称", "CompanyName", &TSoftVender::CompanyName},   {"所在地区", "Area", &TSoftVender::Area},
    {"详细地址", "Address", &TSoftVender::Address},           {"邮政编码", "PostCode", &TSoftVender::PostCode},
    {"联系电话", "PhoneNum", &TSoftVender::PhoneNum},         {"传真", "FaxNum", &TSoftVender::FaxNum},
    {"网站", "WebSite", &TSoftVender::WebSite},               {"电子邮件", "Email", &TSoftVender::Email},
    {"联系人", "ContactPerson", &TSoftVender::ContactPerson}};

} // namespace

std::span<const VendorField> VendorFields()
{
    return kVendorFields;
}

// Sets both roles because Qt draws labels with WindowText and input fields with Text.
void SetNavyText(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
    p.setColor(QPalette::Text, QColor(0, 0, 0x80));
    w->setPalette(p);
}

TSoftVender LoadSoftVender()
{
    try {
        return TSoftVender();
    } catch (const std::exception &) {
        // A failed load, if thrown as std::exception, yields an empty record instead of reaching
        // the caller.
        return TSoftVender(TSoftVender::Empty{});
    }
}

} // namespace wdorn
