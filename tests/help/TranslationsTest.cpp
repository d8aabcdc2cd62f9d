// The installed program loads Qt's Russian translation from the copy beside it; a program
// without one (the build folder) takes Qt's folder on this machine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include "app/Application.h"

TEST(QtTranslations, TheCopyBesideTheProgramComesFirst) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.filePath("Normbook");
    const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    EXPECT_EQ(nb::QtTranslationsDir(exe), system);

    ASSERT_TRUE(QDir(dir.path()).mkdir("translations"));
    EXPECT_EQ(nb::QtTranslationsDir(exe), system) << "an empty folder is not a translation";
    ASSERT_TRUE(QFile::copy(system + "/qtbase_ru.qm", dir.filePath("translations/qtbase_ru.qm")));
    EXPECT_EQ(QDir(nb::QtTranslationsDir(exe)).canonicalPath(), QDir(dir.filePath("translations")).canonicalPath());
}
