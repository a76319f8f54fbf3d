// A JSON Schema checker for morvane-cli's lines: the part of the 2020-12
// draft our schemas use (type, const, enum, properties, required,
// additionalProperties, items, pattern, minimum, maximum and $ref into the
// file's own $defs). A keyword it does not know is itself an error, so a
// schema never asks for more than is checked.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace testing {

// Checks a JSON value against a schema object held as the root. check() walks every keyword of one
// schema object against one value and calls itself for $ref targets, properties and items, so a
// fault names the path it was found at, such as "$.frames[2].id".
class JsonSchema {
public:
    explicit JsonSchema(QJsonObject schema) : m_root(std::move(schema)) {}

    // What is wrong with `value`, one line a fault; empty when it conforms.
    QStringList check(const QJsonValue &value) const
    {
        // The walk starts at the path "$". Faults are appended in the order the schema object's
        // keys are iterated.
        QStringList faults;
        check(m_root, value, QStringLiteral("$"), faults);
        return faults;
    }

private:
    // Maps a value's type onto the type names JSON Schema uses. "integer" never comes from here,
    // and the value of an absent key reads as "undefined".
    static QString kindOf(const QJsonValue &v)
    {
        switch (v.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("boolean");
        case QJsonValue::Double:
            return QStringLiteral("number");
        case QJsonValue::String:
            return QStringLiteral("string");
        case QJsonValue::Array:
            return QStringLiteral("array");
        case QJsonValue::Object:
            return QStringLiteral("object");
        default:
            return QStringLiteral("undefined");
        }
    }

    static bool isKind(const QJsonValue &v, const QString &kind)
    {
        // A number counts as an integer when truncating it to qint64 gives it back: 3.0 passes,
        // while 3.5 becomes 3 and fails.
        if (kind == QLatin1String("integer"))
            return v.isDouble() && v.toDouble() == double(qint64(v.toDouble()));
        return kindOf(v) == kind;
    }

    void check(const QJsonObject &s, const QJsonValue &v, const QString &at, QStringList &faults) const
    {
        // These keys are skipped. $defs is only reached through a $ref.
        static const QStringList annotations = {"$schema", "$id", "$defs", "title", "description"};
        for (auto it = s.begin(); it != s.end(); ++it) {
            const QString &key = it.key();
            const QJsonValue &arg = it.value();
            if (annotations.contains(key)) {
                continue;
            } else if (key == QLatin1String("$ref")) {
                // Only "#/$defs/name" is resolved, and only against the root's $defs. For
                // "#/$defs/frame", mid(8) gives "frame". The same value is then checked at the
                // same path.
                const QString ref = arg.toString();
                const QString prefix = QStringLiteral("#/$defs/");
                const QJsonValue target =
                    m_root.value(QStringLiteral("$defs")).toObject().value(ref.mid(prefix.size()));
                if (!ref.startsWith(prefix) || !target.isObject())
                    faults << QStringLiteral("%1: unresolved $ref %2").arg(at, ref);
                else
                    check(target.toObject(), v, at, faults);
            } else if (key == QLatin1String("type")) {
                // "type" may be one name or an array of names, and any match is enough: with
                // ["integer","null"], 2.0 passes.
                const QJsonArray kinds = arg.isArray() ? arg.toArray() : QJsonArray{arg};
                bool ok = false;
                for (const QJsonValue &k : kinds)
                    ok = ok || isKind(v, k.toString());
                if (!ok)
                    faults << QStringLiteral("%1: %2 is not %3")
                                  .arg(at, kindOf(v),
                                       QString::fromUtf8(QJsonDocument(kinds).toJson(QJsonDocument::Compact)));
            } else if (key == QLatin1String("const")) {
                // Uses QJsonValue equality, so 1 and 1.0 are equal, but a number never equals a
                // string.
                if (v != arg)
                    faults << QStringLiteral("%1: not the constant %2").arg(at, arg.toVariant().toString());
            } else if (key == QLatin1String("enum")) {
                if (!arg.toArray().contains(v))
                    faults << QStringLiteral("%1: %2 is none of the values allowed").arg(at, v.toVariant().toString());
            } else if (key == QLatin1String("pattern")) {
                // pattern, minimum and maximum only judge values of their own kind, and other
                // values pass them. QRegularExpression::match searches anywhere in the string, so
                // a whole-string match needs ^ and $ in the pattern.
                if (v.isString() && !QRegularExpression(arg.toString()).match(v.toString()).hasMatch())
                    faults << QStringLiteral("%1: '%2' does not match %3").arg(at, v.toString(), arg.toString());
            } else if (key == QLatin1String("minimum")) {
                if (v.isDouble() && v.toDouble() < arg.toDouble())
                    faults << QStringLiteral("%1: %2 below %3").arg(at).arg(v.toDouble()).arg(arg.toDouble());
            } else if (key == QLatin1String("maximum")) {
                if (v.isDouble() && v.toDouble() > arg.toDouble())
                    faults << QStringLiteral("%1: %2 above %3").arg(at).arg(v.toDouble()).arg(arg.toDouble());
            } else if (key == QLatin1String("required")) {
                // "required" only faults objects, with one fault for each missing name.
                for (const QJsonValue &name : arg.toArray())
                    if (v.isObject() && !v.toObject().contains(name.toString()))
                        faults << QStringLiteral("%1: no key \"%2\"").arg(at, name.toString());
            } else if (key == QLatin1String("properties")) {
                // A value that is not an object gives an empty object here, so nothing is checked.
                // A key the value lacks is left to "required".
                const QJsonObject props = arg.toObject();
                const QJsonObject o = v.toObject();
                for (auto p = props.begin(); p != props.end(); ++p)
                    if (o.contains(p.key()))
                        check(p.value().toObject(), o.value(p.key()), at + QLatin1Char('.') + p.key(), faults);
            } else if (key == QLatin1String("additionalProperties")) {
                // Extra keys are the value's keys that are absent from the sibling "properties".
                // false faults each of them, a schema object checks each of their values, and
                // anything else lets them pass.
                const QJsonObject props = s.value(QStringLiteral("properties")).toObject();
                const QJsonObject o = v.toObject();
                for (auto p = o.begin(); p != o.end(); ++p) {
                    if (props.contains(p.key()))
                        continue;
                    if (arg.isBool() && !arg.toBool())
                        faults << QStringLiteral("%1: key \"%2\" is not in the schema").arg(at, p.key());
                    else if (arg.isObject())
                        check(arg.toObject(), p.value(), at + QLatin1Char('.') + p.key(), faults);
                }
            } else if (key == QLatin1String("items")) {
                // One schema applies to every element, with paths like "$.ids[0]". A value that is
                // not an array gives no elements.
                const QJsonArray items = v.toArray();
                for (qsizetype i = 0; i < items.size(); ++i)
                    check(arg.toObject(), items[i], QStringLiteral("%1[%2]").arg(at).arg(i), faults);
            } else {
                // An unknown keyword faults each value it is applied to.
                faults << QStringLiteral("%1: the schema's keyword \"%2\" is not checked here").arg(at, key);
            }
        }
    }

    // Every $ref, at any depth, resolves in this object's $defs.
    QJsonObject m_root;
};

} // namespace testing
