#include "shell/Splash.h"

#include "engine/Interruption.h"

#include "shell/FolderDialog.h"
#include "shell/Controls.h"
#include "shell/Layouts.h"
#include "shell/Main.h"
#include "shell/Platform.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {
Splash *theSplash = nullptr;
const QString showAgainKey = QStringLiteral("ShowAgain");

// "0" shows the splash; so does a value that is not a number.
bool splashIsDue()
{
    const QString value = platform().readSetting(showAgainKey).value_or(QStringLiteral("0"));
    bool isNumber = false;
    const double number = value.trimmed().toDouble(&isNumber);
    return !isNumber || number == 0;
}

// A larger picture is passed over: no splash is worth reading more.
constexpr qint64 kMaxPictureBytes = 20 * 1024 * 1024;

// The first regular file of the folder. A FIFO or a device there would never
// end reading, so they are passed over, and a picture too large for a splash
// counts as none.
QString firstSplashPicture()
{
    const QString folder = Main::BesideProgram(QStringLiteral("Splash"));
    for (const QString &name : AddFolder::ListFolderFiles(folder, QStringLiteral("*.*"))) {
        const QFileInfo file(folder + QDir::separator() + name);
        if (name.startsWith(QLatin1Char('.')) || !file.isFile())
            continue;
        return file.size() <= kMaxPictureBytes ? file.filePath() : QString();
    }
    return {};
}

double twips(int pixels)
{
    return pixels * Layouts::kTwipsPerPixel;
}
} // namespace

// The four frame lines, drawn over the picture and the check box so that they
// frame the whole window.
class SplashFrameLines : public QWidget
{
public:
    explicit SplashFrameLines(Splash *splash) : QWidget(splash), m_splash(splash)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QPen(Qt::black, 1));
        for (const QLineF &line : {m_splash->Line1, m_splash->Line2, m_splash->Line3, m_splash->Line4}) {
            const QLineF inPixels(line.x1() / Layouts::kTwipsPerPixel, line.y1() / Layouts::kTwipsPerPixel,
                                  line.x2() / Layouts::kTwipsPerPixel, line.y2() / Layouts::kTwipsPerPixel);
            painter.drawLine(inPixels.toLine());
        }
    }

private:
    Splash *m_splash;
};

Splash::Splash()
{
    setObjectName(QStringLiteral("Splash"));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFont(Layouts::windowFont());
    Controls::setBackground(this, Qt::white);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(false);
    Check1 = new QCheckBox(QStringLiteral("Hide this at next startup"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Controls::setBackground(Check1, Qt::white);
    Layouts::apply(this, Layouts::splash());
    m_frameLines = new SplashFrameLines(this);
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });
}

Splash *Splash::loadedInstance()
{
    return theSplash;
}

void Splash::unload()
{
    delete theSplash;
    theSplash = nullptr;
}

void Splash::SplashShow()
{
    if (!splashIsDue())
        return;
    const QString path = firstSplashPicture();
    if (path.isEmpty() || !Main::FileExists(path))
        return;
    if (!theSplash)
        theSplash = new Splash;
    Splash &splash = *theSplash;
    if (!splash.showPicture(path))
        return;
    WaitSeconds(Main::IsDevelopmentRun() ? 0.4 : 4);
    splash.hide();
}

bool Splash::showPicture(const QString &path)
{
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull())
        return false; // not a picture: no splash, and nothing to report

    setWindowTitle(Platform::applicationTitle());
    Image1->move(0, 0);
    Image1->setPixmap(QPixmap::fromImage(picture));
    Image1->resize(picture.size());

    const double width = twips(picture.width());
    const double height = twips(picture.height()) + 300; // a white band for the check box
    setFixedSize(Layouts::pixels(width), Layouts::pixels(height));
    const double checkHeight = 375;
    Layouts::place(Check1, 120, height - checkHeight - 20, 4215, checkHeight);
    Line1 = QLineF(0, 0, 0, 10000);
    Line2 = QLineF(0, 0, 10000, 0);
    Line3 = QLineF(width - 10, 0, width - 10, 10000);
    Line4 = QLineF(0, height - 10, 10000, height - 10);
    m_frameLines->setGeometry(rect());
    m_frameLines->raise();

    show();
    Main::CenterForm(this);
    return true;
}

void Splash::WaitSeconds(double duration)
{
    Platform &p = platform();
    const qint64 start = p.monotonicMilliseconds();
    const qint64 wait = qint64(duration * 1000);
    // Asked to end meanwhile, the program stops waiting.
    for (qint64 passed = 0; passed < wait && !Interruption::requested(); passed = p.monotonicMilliseconds() - start) {
        // Sleep until an event comes or a short while has passed.
        QEventLoop loop;
        QTimer::singleShot(int(qMin<qint64>(wait - passed, 20)), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void Splash::Check1_Click()
{
    platform().writeSetting(showAgainKey, Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

