#pragma once

#include "config/ConfigDefaults.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvora {

struct BusinessTemplateInfo {
    QString id;
    QString name;
    QString description;
};

// The five templates in chooser order: general, school, salon, construction, corporate_sales.
const std::vector<BusinessTemplateInfo>& BUSINESS_TEMPLATE_INFO();

QStringList business_template_ids();
// Name and description; an empty or unknown id gives those of "general".
QString business_template_name(const QString& id);
QString business_template_description(const QString& id);
// A deep copy of the template's sanitised document. The id is stripped first; an empty or
// unknown id gives "general". The documents are built on first use and kept for the run.
ConfigDoc business_template_config(const QString& id);

}  // namespace kelvora
