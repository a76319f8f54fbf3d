#include "history/place.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace history {

QString Place::text() const
{
    switch (kind) {
    case Kind::Off:
        return QStringLiteral("off");
    case Kind::Sqlite:
        // The default file is written as empty text, which parsePlace() reads back as the default.
        return file == kDefaultFile ? QString() : file;
    case Kind::Postgres: {
        QUrl url;
        url.setScheme(QStringLiteral("postgresql"));
        url.setUserName(user);
        url.setHost(host);
        url.setPort(port);
        url.setPath(QLatin1Char('/') + database);
        return url.toString();
    }
    }
    return {};
}

QString Place::shown() const
{
    if (kind == Kind::Postgres)
        return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(database);
    if (kind == Kind::Off)
        return QStringLiteral("off");
    return file;
}

bool parsePlace(const QString &given, Place *place, QString *error, QString *warning)
{
    const QString text = given.trimmed();
    Place p;
    if (text.isEmpty()) {
        *place = p;
        return true;
    }
    if (text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) {
        p.kind = Place::Kind::Off;
        *place = p;
        return true;
    }
    if (text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        const QUrl url(text, QUrl::StrictMode);
        p.kind = Place::Kind::Postgres;
        p.host = url.host();
        // Without a port in the URL, 5432 is used.
        p.port = url.port(5432);
        p.user = url.userName();
        // A path of "/d" gives "d"; "/d/x" gives "d/x", which is refused below.
        p.database = url.path().mid(1);
        if (!url.isValid() || p.host.isEmpty() || p.database.isEmpty() || p.database.contains(QLatin1Char('/'))) {
            if (error)
                *error = QStringLiteral("адрес истории не годится: нужен postgresql://пользователь@сервер:порт/база");
            return false;
        }
        // A password kept in our settings would lie there in clear.
        if (!url.password().isEmpty() && warning)
            *warning = QStringLiteral("пароль в адресе истории не используется: укажите его в ~/.pgpass");
        *place = p;
        return true;
    }
    p.file = text;
    *place = p;
    return true;
}

QString readPlaceFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Only the first 4096 bytes are read, and only their first line is used.
    const QByteArray first = f.read(4096).split('\n').value(0);
    return QString::fromUtf8(first).trimmed();
}

bool writePlaceFile(const QString &path, const Place &place)
{
    // QSaveFile replaces the file only on commit, so a failed write leaves the old place in force.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(place.text().toUtf8() + '\n');
    return f.commit();
}

bool placeInForce(const QString &given, Place *place, QString *error, QString *warning)
{
    // Empty text counts as unset, here and for the environment variable.
    if (!given.isEmpty())
        return parsePlace(given, place, error, warning);
    const QByteArray env = qgetenv(kPlaceVariable.toLatin1().constData());
    if (!env.isEmpty())
        return parsePlace(QString::fromLocal8Bit(env), place, error, warning);
    return parsePlace(readPlaceFile(kPlaceFileName), place, error, warning);
}

} // namespace history
