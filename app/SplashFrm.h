#pragma once
// The "Загрузка..." window on screen while the program starts and loads its data.

#include <QPixmap>
#include <QWidget>

class QLabel;

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;

    // The 398x197 picture: a curve over a grid, and bars with the title, version and purpose.
    static QPixmap Picture();

    // Shows the window and paints it completely at once: the event loop is not running yet.
    void ShowNow();

protected:
    bool event(QEvent* e) override;

private:
    bool painted_ = false;
};
