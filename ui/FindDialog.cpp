/*
 * Builds the search dialog from the fields of an earlier search and turns what the user typed into
 * a matcher. The constructor fills the controls from a FindFields, and Fields reads them back
 * unchecked, so even refused input can be kept. OK takes the strict path: Ok calls Criteria, which
 * parses sizes and dates and refuses ranges that cannot match, then hands the criteria to
 * FindMatcher::Make. A failure in either step is shown through the host and leaves the dialog
 * open; only success stores m_matcher and accepts.
 */
#include "ui/FindDialog.h"

#include "ui/Controls.h"
#include "ui/Messages.h"
#include "ui/Sizes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

// In the order of SizeUnit: a unit box's current index serves as the enum's value, as the index
// into this table and as the power of 1024.
constexpr const char* kUnits[] = { "bytes", "KiB", "MiB", "GiB", "TiB" };

// A failure's words as a sentence of its own.
std::string Sentence(std::string text) {
    // Only ASCII letters are raised, so a text that starts with a digit, a quote or a UTF-8
    // sequence keeps its first byte. "bad range" becomes "Bad range."
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

QComboBox* UnitBox(QWidget* parent, const char* name, SizeUnit unit) {
    auto* box = new QComboBox(parent);
    NameControl(box, name);
    for (const char* caption : kUnits)
        box->addItem(QString::fromLatin1(caption));
    // Works because the captions were added in the enum's order; Fields casts the index back the
    // same way.
    box->setCurrentIndex(static_cast<int>(unit));
    return box;
}

QDateEdit* DateBox(QWidget* parent, const char* name, const QDate& date) {
    // A date edit cannot be blank, so a field that was never set starts at today. Whether the date
    // counts is up to the check box beside it.
    auto* box = new QDateEdit(date.isValid() ? date : QDate::currentDate(), parent);
    NameControl(box, name);
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    box->setCalendarPopup(true);
    return box;
}

// The bytes a size field holds: none when it is empty.
Result<std::optional<std::int64_t>> SizeOf(const QLineEdit* box, const QComboBox* unit, const char* field) {
    const QString text = box->text().trimmed();
    // An empty or blank field means no limit, which differs from 0: "at most 0" is a real limit.
    if (text.isEmpty())
        return std::optional<std::int64_t>();
    bool ok = false;
    // The user's own locale is tried first, then the C locale, so "1.5" is also taken where the
    // decimal sign is a comma. Text that both can read has its meaning in the user's locale.
    double value = QLocale().toDouble(text, &ok);
    if (!ok)
        value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return Failure::Said(std::string(field) + ": " + Quoted(text.toStdString())
            + " is not a size. Type a number of " + kUnits[unit->currentIndex()] + " that is 0 or more, such as 1.5.");
    // Scales by 1024 to the power of the unit's index, then rounds to whole bytes: 1.5 with MiB
    // (index 2) is 1.5 * 2^20 = 1572864.
    const double bytes = std::nearbyint(std::ldexp(value, 10 * unit->currentIndex()));
    // Past what a file system can hold, and past 64 bits.
    if (bytes >= 9.2e18)
        return Failure::Said(std::string(field) + ": " + Quoted(text.toStdString()) + " " + kUnits[unit->currentIndex()]
            + " is more than any disk holds.");
    // The cast is defined only because the test above keeps bytes below 2^63, about 9.22e18:
    // 8400000 TiB is about 9.24e18 and is refused before it gets here.
    return std::optional<std::int64_t>(static_cast<std::int64_t>(bytes));
}

} // namespace

SizeUnit DefaultSizeUnit() {
    return ShownSizes() == Sizes::Readable ? SizeUnit::MiB : SizeUnit::Bytes;
}

FindDialog::FindDialog(QWidget* parent, MessageBoxes& host, const FindFields& fields, const QString& shownItem)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_host(host) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Find Files"));
    setModal(true);
    auto* form = new QFormLayout;

    auto* nameRow = new QHBoxLayout;
    m_name = new QLineEdit(fields.name, this);
    NameControl(m_name, "txtFindName", QStringLiteral("Name"));
    m_name->setMinimumWidth(m_name->fontMetrics().averageCharWidth() * 32);
    m_kind = new QComboBox(this);
    NameControl(m_kind, "cboNameKind", QStringLiteral("Name is"));
    m_kind->addItem(QStringLiteral("Wildcards (*, ?, [...])"));
    m_kind->addItem(QStringLiteral("Regular expression"));
    m_kind->addItem(QStringLiteral("Contains"));
    // The items above stand in the order of NameKind, so index and enum value convert by a cast,
    // here and in Fields and Criteria. A new kind needs its item at the same position.
    m_kind->setCurrentIndex(static_cast<int>(fields.kind));
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_kind);
    auto* nameLabel = new QLabel(QStringLiteral("&Name:"), this);
    nameLabel->setBuddy(m_name);
    form->addRow(nameLabel, nameRow);
    m_case = new QCheckBox(QStringLiteral("Case &sensitive"), this);
    NameControl(m_case, "chkCaseSensitive");
    m_case->setChecked(fields.caseSensitive);
    form->addRow(QString(), m_case);

    // Makes one labelled row and stores its two controls through the reference parameters, so the
    // members are unset until the call. The label is the box's buddy, which makes the caption's
    // access key move the focus to the box.
    const auto sizeRow = [&](const char* caption, QLineEdit*& box, const char* boxName, const QString& text,
                             QComboBox*& unit, const char* unitName, SizeUnit unitValue) {
        auto* row = new QHBoxLayout;
        box = new QLineEdit(text, this);
        NameControl(box, boxName, WithoutAccessKey(QString::fromLatin1(caption)));
        unit = UnitBox(this, unitName, unitValue);
        row->addWidget(box, 1);
        row->addWidget(unit);
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(box);
        form->addRow(label, row);
    };
    sizeRow("Size at &least:", m_minSize, "txtMinSize", fields.minSize, m_minUnit, "cboMinUnit", fields.minUnit);
    sizeRow("Size at &most:", m_maxSize, "txtMaxSize", fields.maxSize, m_maxUnit, "cboMaxUnit", fields.maxUnit);

    const auto dateRow = [&](const char* caption, QCheckBox*& on, const char* onName, bool checked, QDateEdit*& box,
                             const char* boxName, const QDate& date) {
        auto* row = new QHBoxLayout;
        on = new QCheckBox(QString::fromLatin1(caption), this);
        NameControl(on, onName);
        on->setChecked(checked);
        box = DateBox(this, boxName, date);
        // Set by hand, since toggled is emitted only on later changes; without this, a date that
        // starts unchecked could be edited until the box was first clicked.
        box->setEnabled(checked);
        connect(on, &QCheckBox::toggled, box, &QWidget::setEnabled);
        row->addWidget(on);
        row->addWidget(box, 1);
        form->addRow(row);
    };
    dateRow("Modified on or &after:", m_newerOn, "chkNewer", fields.newerOn, m_newer, "dateNewer", fields.newer);
    dateRow("Modified &before:", m_olderOn, "chkOlder", fields.olderOn, m_older, "dateOlder", fields.older);

    auto* what = new QGroupBox(QStringLiteral("Find"), this);
    auto* whatRow = new QHBoxLayout(what);
    // Radio buttons exclude each other among those with the same parent. Giving these the group
    // box as parent keeps them independent of the "Look in" pair below.
    m_files = new QRadioButton(QStringLiteral("&Files"), what);
    NameControl(m_files, "optFiles");
    m_directories = new QRadioButton(QStringLiteral("&Directories"), what);
    NameControl(m_directories, "optDirectories");
    m_both = new QRadioButton(QStringLiteral("B&oth"), what);
    NameControl(m_both, "optBoth");
    for (QRadioButton* button : { m_files, m_directories, m_both })
        whatRow->addWidget(button);
    (fields.what == FindWhat::Files                ? m_files
            : fields.what == FindWhat::Directories ? m_directories
                                                   : m_both)
        ->setChecked(true);

    auto* where = new QGroupBox(QStringLiteral("Look in"), this);
    auto* whereRows = new QVBoxLayout(where);
    m_shownItem = new QRadioButton(QStringLiteral("The item &shown: ") + shownItem, where);
    NameControl(m_shownItem, "optShownItem");
    m_wholeScan = new QRadioButton(QStringLiteral("The &whole scan"), where);
    NameControl(m_wholeScan, "optWholeScan");
    whereRows->addWidget(m_shownItem);
    whereRows->addWidget(m_wholeScan);
    (fields.where == FindWhere::WholeScan ? m_wholeScan : m_shownItem)->setChecked(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    // Goes to Ok and not to accept, so that the dialog closes only after the fields have passed.
    connect(buttons, &QDialogButtonBox::accepted, this, &FindDialog::Ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(what);
    layout->addWidget(where);
    layout->addWidget(buttons);
    m_name->setFocus();
    m_name->selectAll();
}

// Checks nothing: sizes stay as text, and dates are returned even when their check box is off.
FindFields FindDialog::Fields() const {
    FindFields fields;
    fields.name = m_name->text();
    fields.kind = static_cast<NameKind>(m_kind->currentIndex());
    fields.caseSensitive = m_case->isChecked();
    fields.minSize = m_minSize->text();
    fields.minUnit = static_cast<SizeUnit>(m_minUnit->currentIndex());
    fields.maxSize = m_maxSize->text();
    fields.maxUnit = static_cast<SizeUnit>(m_maxUnit->currentIndex());
    fields.newerOn = m_newerOn->isChecked();
    fields.newer = m_newer->date();
    fields.olderOn = m_olderOn->isChecked();
    fields.older = m_older->date();
    fields.what = m_files->isChecked() ? FindWhat::Files
        : m_directories->isChecked()   ? FindWhat::Directories
                                       : FindWhat::Both;
    fields.where = m_wholeScan->isChecked() ? FindWhere::WholeScan : FindWhere::ShownItem;
    return fields;
}

Result<FindCriteria> FindDialog::Criteria() const {
    FindCriteria criteria;
    // Taken untrimmed, unlike the sizes, so leading and trailing spaces are part of the name. With
    // an empty name no name test is set and the other criteria stand alone.
    const QString name = m_name->text();
    if (!name.isEmpty()) {
        switch (static_cast<NameKind>(m_kind->currentIndex())) {
        case NameKind::Wildcard:
            criteria.wildcards.push_back(name.toStdString());
            break;
        case NameKind::Regex:
            criteria.regex = name.toStdString();
            break;
        case NameKind::Contains:
            criteria.contains = name.toStdString();
            break;
        }
    }
    // The check box asks the opposite of what the criteria hold.
    criteria.ignoreCase = !m_case->isChecked();
    // VELMORA_TRY returns a failure from here at once, so the user hears of one wrong field at a
    // time, minimum size first.
    VELMORA_TRY(criteria.minSize, SizeOf(m_minSize, m_minUnit, "Size at least"));
    VELMORA_TRY(criteria.maxSize, SizeOf(m_maxSize, m_maxUnit, "Size at most"));
    // Compared in bytes, so units may differ: at least 2 MiB (2097152) with at most 1000 KiB
    // (1024000) is refused. Equal limits pass, as they ask for one exact size.
    if (criteria.minSize && criteria.maxSize && *criteria.minSize > *criteria.maxSize)
        return Failure::Said("Size at least (" + m_minSize->text().trimmed().toStdString() + " "
            + kUnits[m_minUnit->currentIndex()] + ") is more than Size at most ("
            + m_maxSize->text().trimmed().toStdString() + " " + kUnits[m_maxUnit->currentIndex()]
            + "): nothing could match.");
    // Both dates stand for the start of their day in local time. After 2024-05-01 and before
    // 2024-05-02 therefore covers the whole of May 1.
    const auto midnight
        = [](const QDateEdit* box) { return LocalMidnight(box->date().toString(Qt::ISODate).toStdString()); };
    if (m_newerOn->isChecked()) {
        VELMORA_TRY(const std::int64_t newer, midnight(m_newer));
        criteria.newer = newer;
    }
    if (m_olderOn->isChecked()) {
        VELMORA_TRY(const std::int64_t older, midnight(m_older));
        criteria.older = older;
    }
    // Here equality is refused too: the upper end is exclusive, so the same date twice leaves no
    // moment between.
    if (criteria.newer && criteria.older && *criteria.newer >= *criteria.older)
        return Failure::Said("Modified on or after " + m_newer->date().toString(Qt::ISODate).toStdString()
            + " is not before Modified before " + m_older->date().toString(Qt::ISODate).toStdString()
            + ": nothing could match.");
    // Where to look is not part of the criteria; it is available only through Fields.
    criteria.what = m_files->isChecked() ? FindWhat::Files
        : m_directories->isChecked()     ? FindWhat::Directories
                                         : FindWhat::Both;
    return criteria;
}

void FindDialog::Ok() {
    Result<FindCriteria> criteria = Criteria();
    if (!criteria) {
        m_host.Warn(Sentence(criteria.Error().Message()));
        return;
    }
    // Patterns are first tried here, since Criteria only copies the name. That is why a failure at
    // this step puts the focus on the name field.
    Result<std::shared_ptr<const FindMatcher>> matcher = FindMatcher::Make(std::move(*criteria));
    if (!matcher) {
        m_host.Warn(Sentence(matcher.Error().Message()));
        m_name->setFocus();
        return;
    }
    // Stored before accept, so that the matcher is there for whoever reacts to the dialog's
    // closing.
    m_matcher = std::move(*matcher);
    accept();
}

} // namespace velmora
