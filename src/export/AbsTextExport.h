#pragma once

#include "AbsExport.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The table-shaped exporters: header gathers one set of named columns from all contacts and
// fixes their order; record gives one value per column. Subclasses turn a line into bytes.
class AbsTextExport : public AbsExport
{
public:
    ~AbsTextExport() override;
    QByteArray header(const QList<pim::Contact> &contacts) override;
    QByteArray record(const pim::Contact &contact) override;
    QByteArray footer() override;

    virtual QByteArray formatHeader(const QStringList &columnNames) = 0;
    virtual QByteArray formatRow(const QString *values, int count) = 0;

    static int columnRank(const QString &name);
    static bool columnLessThan(const QString &a, const QString &b);

    static QString phoneColumnName(const pim::Entity &e);
    static QString emailColumnName(const pim::Entity &e);
    static QString eventColumnName(const pim::Entity &e);
    static QString imColumnName(const pim::Entity &e);
    static QString relationColumnName(const pim::Entity &e);
    static QString websiteColumnName(const pim::Entity &e);
    static QString postalCountryColumnName(const pim::Entity &e);
    static QString postalStateColumnName(const pim::Entity &e);
    static QString postalCityColumnName(const pim::Entity &e);
    static QString postalStreetColumnName(const pim::Entity &e);
    static QString postalPostcodeColumnName(const pim::Entity &e);

private:
    QMap<QString, int> columns; // column name -> position in the sorted column list
};
