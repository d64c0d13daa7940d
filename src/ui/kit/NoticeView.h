#pragma once
// A notice that stays: the toast's dark card near the bottom of a window's content, for a message
// the user may need to act on (a web page no browser opened, with its address to copy). It does
// not block the window: everything around it stays usable. It is 420 wide (wider for a word no line
// can break, as far as the content allows, 20 from its sides), its text wraps and can be selected;
// it stays until its OK button is pressed, and a new notice in the same content takes the place of
// the one shown.
//
// Threads: main thread only.
#include <QWidget>
#include <string_view>

class QLabel;
class QPushButton;

namespace morvex {

namespace appkit {
class Window;
}

class NoticeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;
    static constexpr int kPadding = 16;
    static constexpr int kBottomMargin = 20;

    explicit NoticeView(QWidget* parent);

    // The title in bold, the message below it, both white 14 pt; OK under them at the right.
    void configure(std::string_view title, std::string_view message);
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* okButton() const { return okButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QLabel* titleLabel_;
    QLabel* messageLabel_;
    QPushButton* okButton_;
};

// Shows a notice in the content view (none: nothing shown), replacing one already there; the
// notice shown, for tests and pictures.
NoticeView* showNotice(QWidget* content, std::string_view title, std::string_view message);
NoticeView* showNotice(appkit::Window* window, std::string_view title, std::string_view message);

}  // namespace morvex
