#include "DataClass.h"

#include "AssetClass.h"

DataClass* DataClass::getSingleInstance()
{
    static DataClass instance;
    return &instance;
}

DataClass::DataClass(QObject* parent)
    : QObject(parent)
{
}

DataClass::~DataClass() = default;

void DataClass::appendAsset(AssetClass* asset)
{
    m_mongoIndex.insert(asset->getMongoId(), m_assetsList.size());
    m_assetsList.append(asset);
}
