#include "types/MimeCategory.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

#include <array>

namespace velmora {

namespace {

// The few types whose category neither their media type nor the database's
// generic icon tells: the database draws object files as office documents
// and static libraries (ar archives, nearly all of them ".a") as packages.
struct Named {
    const char* type;
    Category category;
};
constexpr std::array kNamed {
    Named { "application/x-object", Category::Generated },
    Named { "application/x-python-bytecode", Category::Generated },
    Named { "application/x-java", Category::Generated }, // .class
    Named { "application/x-gettext-translation", Category::Generated }, // .mo
    Named { "application/x-shared-library-la", Category::Generated }, // libtool's .la
    Named { "application/x-sharedlib", Category::Libraries },
    Named { "application/x-archive", Category::Libraries },
    Named { "application/x-cd-image", Category::Archives },
    Named { "application/x-raw-disk-image", Category::Archives },
    Named { "text/rust", Category::SourceCode },
    Named { "text/css", Category::SourceCode },
    Named { "text/tcl", Category::SourceCode },
};

// The database's text/x-* types are programming languages, build files and
// patches (text/x-csrc, text/x-python, text/x-makefile, text/x-patch, ...),
// except these prose, markup, subtitle and data types, which are Documents.
constexpr std::array kTextNotCode {
    "authors",
    "bibtex",
    "changelog",
    "copying",
    "credits",
    "dbus-service",
    "gettext-translation",
    "gettext-translation-template",
    "google-video-pointer",
    "iMelody",
    "install",
    "iptables",
    "ldif",
    "lilypond",
    "log",
    "markdown",
    "microdvd",
    "mpl2",
    "mpsub",
    "mrml",
    "ms-regedit",
    "mup",
    "nfo",
    "opml+xml",
    "readme",
    "rst",
    "setext",
    "ssa",
    "subviewer",
    "systemd-unit",
    "tex",
    "texinfo",
    "troff-me",
    "troff-mm",
    "troff-ms",
    "txt2tags",
    "uri",
    "uuencode",
    "xmi",
    "xslfo",
};

std::optional<Category> OfNamed(const QString& name) {
    for (const Named& named : kNamed) {
        if (name == QLatin1StringView(named.type))
            return named.category;
    }
    return std::nullopt;
}

std::optional<Category> OfName(const QString& name) {
    if (name.startsWith(QLatin1StringView("image/")))
        return Category::Images;
    if (name.startsWith(QLatin1StringView("video/")))
        return Category::Videos;
    if (name.startsWith(QLatin1StringView("audio/")))
        return Category::Music;
    if (name.startsWith(QLatin1StringView("text/x-"))) {
        const QStringView rest = QStringView(name).mid(7);
        for (const char* prose : kTextNotCode) {
            if (rest == QLatin1StringView(prose))
                return Category::Documents;
        }
        return Category::SourceCode;
    }
    return std::nullopt;
}

// The type's own name first, then what the database draws it as. Aliases
// are old names that can mislead (application/pdf is also image/pdf): only
// the named types are looked for among them.
std::optional<Category> OfType(const QMimeType& type) {
    if (const std::optional<Category> named = OfNamed(type.name()))
        return named;
    for (const QString& alias : type.aliases()) {
        if (const std::optional<Category> named = OfNamed(alias))
            return named;
    }
    if (const std::optional<Category> named = OfName(type.name()))
        return named;
    const QString icon = type.genericIconName();
    if (icon == QLatin1StringView("package-x-generic"))
        return Category::Archives;
    if (icon.startsWith(QLatin1StringView("x-office-")))
        return Category::Documents;
    if (icon == QLatin1StringView("text-x-script"))
        return Category::SourceCode;
    if (icon == QLatin1StringView("application-x-executable"))
        return Category::Executables;
    if (type.name().startsWith(QLatin1StringView("text/")))
        return Category::Documents;
    return std::nullopt;
}

} // namespace

// The type that the name matches, then its ancestors nearest first: an
// office document is a zip file below, a script an executable, and its own
// type is what it is. Most types end at text/plain (Documents) or at
// application/octet-stream (nothing known).
std::optional<Category> MimeCategory(std::string_view extension) {
    // A name from an export could hold what no file name holds.
    if (extension.empty() || extension.find('/') != std::string_view::npos)
        return std::nullopt;
    const QMimeDatabase database;
    const QString name
        = QStringLiteral("x.") + QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    if (const std::optional<Category> category = OfType(type))
        return category;
    for (const QString& ancestor : type.allAncestors()) {
        if (const std::optional<Category> category = OfType(database.mimeTypeForName(ancestor)))
            return category;
    }
    return std::nullopt;
}

} // namespace velmora
