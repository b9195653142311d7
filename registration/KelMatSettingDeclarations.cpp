// The module's settings: the Material page's repository and the generator's, declared when the
// module is loaded, so that the host can list them and tell a known key from an unknown one.
#include "KelSettingDeclarations.h"

#include <iterator>

namespace {

using Type = KelSettingDeclaration::Type;

// Each row gives the repository, the key, the value type, the default and what writes the setting.
// Defaults are text whatever the type, so the integer 128 stands here as "128". The $TMPDIR in the
// EnvironmentMapFilename default is plain text too: nothing in this table expands it. The rows and
// their literals have static storage, so pointers to them stay good for as long as the module is
// loaded.
constexpr KelSettingDeclaration kModuleSettings[] = {
    {"MaterialOptionsSettings", "SpecWarningMode", Type::Integer, "1", "check button materialWarningDisplay"},
    {"MaterialOptionsSettings", "ApplyLinkMode", Type::Integer, "0", "check button materialLinkMode"},
    {"MaterialOptionsSettings", "ApplyForceMode", Type::Integer, "0", "check button materialForceMode"},
    {"MaterialOptionsSettings", "ReadOnlyCatalog", Type::Integer, "0", "check button catalogReadOnlyMode"},
    {"MaterialOptionsSettings", "MaterialParameter", Type::Integer, "0", "check button materialParameterCreation"},
    {"MaterialOptionsSettings", "MaterialParameterLink", Type::Integer, "1", "check button materialParameterLink"},
    {"MaterialOptionsSettings", "materialParamUpdateCheck", Type::Integer, "0", "check button materialParameterUpdate"},
    {"MaterialOptionsSettings", "SynchroMode", Type::Integer, "0", "check button materialSynchroMode"},
    {"MaterialOptionsSettings", "DisplayBrokenLinkInSpectree", Type::Integer, "0", "check button displayBorkenLinkMode"},
    {"MaterialOptionsSettings", "ClearCoatSupport", Type::Integer, "0", "no widget (the page's reset writes it)"},
    {"MaterialOptionsSettings", "EnvImagePath", Type::String, "", "editor envImageEditor, its browse button and the generator"},
    {"MaterialOptionsSettings", "EnvImageType", Type::Integer, "0", "written with EnvImagePath"},
    {"MaterialOptionsSettings", "CatalogDefault", Type::String, "", "editor materialCatalogEditor and its browse button"},
    {"MaterialOptionsSettings", "CatalogDefaultType", Type::Integer, "0", "written with CatalogDefault"},
    {"RenderingOptionsSettings", "EnvironmentMapFilename", Type::String, "$TMPDIR/OrrinEnvironment.bmp",
     "generator dialog's output name editor (kelmat envmap --output)"},
    {"RenderingOptionsSettings", "EnvironmentMapSize", Type::Integer, "128",
     "generator dialog's size combo (kelmat envmap --size)"},
};

// The variable exists for its initialiser: as a namespace-scope object it makes the call run while
// the module loads, with no function to call by hand. Removing it as unused would leave the
// settings undeclared. The count comes from the array itself, 16 rows at present, so a new row
// needs no change here.
const bool declared = KelDeclareSettings(kModuleSettings, std::size(kModuleSettings));

}  // namespace
