#pragma once

// A main window over a scripted tree, its prompts answered and its item
// commands noted here, for the window's tests.
#include "model/Global.h"
#include "tests/support/ScriptedReader.h"
#include "tests/support/SettingsKept.h"
#include "ui/MainWindow.h"
#include "ui/OptionsDialog.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cerrno>

#include <deque>
#include <functional>

#include <gtest/gtest.h>

namespace velmora {

// A window's control by its object name; a test that finds none fails.
template <typename T> T* ChildNamed(QObject& parent, const char* name) {
    T* control = parent.findChild<T*>(QString::fromLatin1(name));
    if (!control)
        ADD_FAILURE() << "no control " << name;
    return control;
}

// Takes note of the programs the item commands start.
// With bare false, it has no program at all: nothing starts.
class NotingDesktop : public Desktop {
public:
    NotingDesktop(std::vector<std::string>& notes, const bool& bare)
        : m_notes(notes)
        , m_bare(bare) { }
    Result<void> Start(const std::string& program, const std::vector<std::string>& arguments) override {
        std::string note = program;
        for (const std::string& argument : arguments)
            note += " " + argument;
        m_notes.push_back(note);
        if (m_bare)
            return Failure::System(ENOENT, program);
        return {};
    }
    bool ShowInFileManager(const std::string& url) override {
        m_notes.push_back("show " + url);
        return !m_bare;
    }
    Result<void> ChangeDirectory(const std::string& path) override {
        m_notes.push_back("cd " + path);
        return {};
    }
    std::string CurrentDirectory() override { return "/"; }
    std::string Environment(const char*) override { return m_bare ? "" : "term"; }
    bool HasProgram(const std::string&) override { return !m_bare; }

private:
    std::vector<std::string>& m_notes;
    const bool& m_bare;
};

// Records every prompt and answers it from answers in turn, No once they
// have run out.
inline std::function<Answer(const MessageBoxRequest&)> Answering(
    std::vector<MessageBoxRequest>& boxes, std::deque<Answer>& answers) {
    return [&boxes, &answers](const MessageBoxRequest& request) {
        boxes.push_back(request);
        if (answers.empty())
            return Answer::No;
        const Answer answer = answers.front();
        answers.pop_front();
        return answer;
    };
}

// A session over a scripted tree whose prompts are recorded and answered
// here instead of shown.
struct TestSession {
    TestSession()
        : session(MakeReader(reader)) {
        session.answerPrompt = Answering(boxes, answers);
    }
    static std::unique_ptr<DirReader> MakeReader(ScriptedReader*& out) {
        auto made = std::make_unique<ScriptedReader>();
        out = made.get();
        return made;
    }

    ScriptedReader* reader = nullptr;
    ScanSession session;
    std::vector<MessageBoxRequest> boxes;
    std::deque<Answer> answers;
};

class MainWindowTest : public SettingsKept {
protected:
    MainWindowTest()
        : window(QStringLiteral("/r"), scripted.session, std::make_unique<NotingDesktop>(started, bareDesktop)) {
        reader->AddDir("/r", { Sub("a"), Sub("b"), File("f", 10) });
        reader->AddDir("/r/a", { File("x", 100), Sub("deep") });
        reader->AddDir("/r/a/deep", { File("y", 1) });
        reader->AddDir("/r/b", { File("z", 1000) });
        window.show();
        Global::ClusterSize = 0; // plain lengths keep the figures readable
    }

    template <typename T> T* Control(const char* name) { return ChildNamed<T>(window, name); }
    QTableView* View() { return Control<QTableView>("List1"); }
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (int r = 0; r < window.List1().Count(); ++r)
            paths.push_back(window.List1().Text(r, 0).toStdString());
        return paths;
    }
    QPoint RowPoint(const std::string& path) {
        for (int r = 0; r < window.List1().Count(); ++r) {
            if (window.List1().Text(r, 0).toStdString() == path)
                return View()->visualRect(View()->model()->index(r, 0)).center();
        }
        ADD_FAILURE() << "no row " << path;
        return {};
    }
    void ClickRow(const std::string& path, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(View()->viewport(), button, {}, RowPoint(path));
    }
    void ClickHeader(int column) {
        QHeaderView* header = View()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2));
    }
    void ClickGo() { QTest::mouseClick(Control<QPushButton>("GoButton"), Qt::LeftButton); }
    // Keys reach access keys and the focus only in the active window.
    void Activate() {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void Trigger(const char* entry) { Control<QAction>(entry)->trigger(); }
    // Answers the Options dialog as soon as it is up: the cluster size box
    // gets text, then OK.
    void AnswerOptions(const char* clusterSize) {
        QTimer::singleShot(0, &window, [this, clusterSize] {
            auto* dialog = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>(QStringLiteral("txtClusterSize"))->setText(QString::fromLatin1(clusterSize));
            dialog->Ok();
        });
    }

    TestSession scripted;
    ScriptedReader* reader = scripted.reader;
    std::vector<MessageBoxRequest>& boxes = scripted.boxes;
    std::deque<Answer>& answers = scripted.answers;
    std::vector<std::string> started;
    bool bareDesktop = false;
    MainWindow window;
};

} // namespace velmora
