#include "services/FileTransfer.h"

#include "services/StorageFileTransfer.h"

#include <utility>

namespace {

FileTransferFactory::Factory& transferFactory()
{
    static FileTransferFactory::Factory factory;
    return factory;
}

} // namespace

namespace FileTransferFactory {

void install(Factory aFactory)
{
    transferFactory() = std::move(aFactory);
}

FileTransfer* make(const Settings& aSettings, QObject* aParent)
{
    if (transferFactory())
        return transferFactory()(aSettings, aParent);
    return new StorageFileTransfer(aSettings, aParent);
}

} // namespace FileTransferFactory
