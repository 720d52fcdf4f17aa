// The generated table of the built pages, as the framework sees it.
#include "platform/assets.hpp"

extern const platform::EmbeddedFile page_asset_files[];
extern const std::size_t page_asset_files_count;

namespace platform {
AssetTable page_assets() { return {page_asset_files, page_asset_files_count}; }
}  // namespace platform
