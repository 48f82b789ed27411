// The layout both top panels of the home screen share.
#pragma once

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace nevlor {

// The common layout of the two top panels: a light or dark panel, and centred in it (scrolling,
// at most 460 px wide) a title, a text with an optional link, the large field in a box 72 px
// high, and the button.
class HomeSide : public QFrame {
    Q_OBJECT
public:
    enum class Tone { light, dark };

    HomeSide(Tone tone, QWidget* field, QWidget* action, std::function<void()> onLink = {}, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& text, const std::optional<QString>& link = {});
    QPushButton* link() const { return _link; }
    // Natural: as high as the content needs (narrow layout); else the content scrolls.
    void setNatural(bool natural);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fitNatural();

    std::function<void()> _onLink;
    QScrollArea* _scroll;
    QWidget* _area;
    QWidget* _column;
    QLabel* _title;
    QLabel* _text;
    QWidget* _textWithLink;
    QPushButton* _link;
    bool _natural = false;
};

} // namespace nevlor
