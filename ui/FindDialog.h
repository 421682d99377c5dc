#pragma once

#include "scan/FindCriteria.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QRadioButton;

namespace velmora {

class MessageBoxes;

// How the name field is read.
enum class NameKind { Wildcard, Regex, Contains };
// Where a search looks: below the item whose view the list shows, or in all
// that was scanned.
enum class FindWhere { ShownItem, WholeScan };

// The units a size of the dialog is typed in, each 1024 of the one before.
enum class SizeUnit { Bytes, KiB, MiB, GiB, TiB };

// What the dialog's fields hold, as typed: kept for the next search of the
// session, also when it was refused.
struct FindFields {
    QString name;
    NameKind kind = NameKind::Wildcard;
    bool caseSensitive = false;
    QString minSize;
    SizeUnit minUnit = SizeUnit::Bytes;
    QString maxSize;
    SizeUnit maxUnit = SizeUnit::Bytes;
    bool newerOn = false;
    QDate newer;
    bool olderOn = false;
    QDate older;
    FindWhat what = FindWhat::Both;
    FindWhere where = FindWhere::ShownItem;
};

// The unit a size is typed in first: bytes where the windows show bytes,
// else MiB.
SizeUnit DefaultSizeUnit();

// Tools > Find Files: the criteria of a search. OK turns the fields into a
// matcher, or refuses them with a message through host naming the field and
// what is wrong (an expression PCRE2 cannot compile says why and where), and
// the dialog stays open. shownItem names what "the item shown" is.
class FindDialog final : public QDialog {
    Q_OBJECT

public:
    FindDialog(QWidget* parent, MessageBoxes& host, const FindFields& fields, const QString& shownItem);

    void Ok();
    FindFields Fields() const;
    // After OK: the criteria ready to test names with.
    const std::shared_ptr<const FindMatcher>& Matcher() const { return m_matcher; }

private:
    // The criteria the fields give, or what is wrong with them as a sentence.
    Result<FindCriteria> Criteria() const;

    MessageBoxes& m_host;
    QLineEdit* m_name;
    QComboBox* m_kind;
    QCheckBox* m_case;
    QLineEdit* m_minSize;
    QComboBox* m_minUnit;
    QLineEdit* m_maxSize;
    QComboBox* m_maxUnit;
    QCheckBox* m_newerOn;
    QDateEdit* m_newer;
    QCheckBox* m_olderOn;
    QDateEdit* m_older;
    QRadioButton* m_files;
    QRadioButton* m_directories;
    QRadioButton* m_both;
    QRadioButton* m_shownItem;
    QRadioButton* m_wholeScan;
    std::shared_ptr<const FindMatcher> m_matcher;
};

} // namespace velmora
