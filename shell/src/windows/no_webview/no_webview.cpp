// A build made without the web view's SDK (no dotnet on the build machine) has no page to show.
#include "windows/page_view.hpp"

namespace shell::os {

Result<std::shared_ptr<WebViewEngine>> open_web_view(WinPlatform&) {
  return Error{"este programa se compiló sin el componente WebView2 y no puede mostrar su ventana; "
               "instala una versión completa del programa"};
}

// Nothing to load: such a build says what it lacks as it starts.
Result<void> check_web_view_loader(WinPlatform&) { return {}; }

}  // namespace shell::os
