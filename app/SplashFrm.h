#pragma once
// The "Загрузка..." window on screen while the program starts and loads its data.

#include <QElapsedTimer>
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
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QElapsedTimer clock_;
    qint64 exposedAt_ = -1;   // the last exposure, ms after ShowNow began
    qint64 paintedAt_ = -1;   // the last paint
};
