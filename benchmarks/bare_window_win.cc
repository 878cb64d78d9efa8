// bare_window [--stay-open]: the start-up benchmarks' yardstick. Opens one
// plain top-level window of the host's size, paints it once, writes the same
// "window x y w h" line the host's engine writes at its first frame, and
// closes; with --stay-open it stays until its window is closed.
#include "base/win32.h"

#include <cstdio>
#include <string>

namespace {

// Flags in the window's user data.
constexpr LONG_PTR kLineWritten = 1;
constexpr LONG_PTR kStayOpen = 2;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      FillRect(dc, &paint.rcPaint,
               reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      EndPaint(hwnd, &paint);
      const LONG_PTR flags = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
      if ((flags & kLineWritten) == 0 && IsWindowVisible(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, flags | kLineWritten);
        RECT rect = {};
        GetWindowRect(hwnd, &rect);
        const std::string line = "window " + std::to_string(rect.left) + " " +
                                 std::to_string(rect.top) + " " +
                                 std::to_string(rect.right - rect.left) + " " +
                                 std::to_string(rect.bottom - rect.top) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        if ((flags & kStayOpen) == 0) {
          PostMessageW(hwnd, WM_CLOSE, 0, 0);
        }
      }
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

// Named as the system's headers declare it.
int APIENTRY wWinMain(HINSTANCE hInstance, HINSTANCE, wchar_t* lpCmdLine, int) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = hInstance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = L"BARE_WINDOW";
  if (RegisterClassExW(&window_class) == 0) {
    return 1;
  }
  HWND hwnd = CreateWindowExW(0, window_class.lpszClassName, L"bare window",
                              WS_OVERLAPPEDWINDOW, 10, 10, 1280, 720, nullptr,
                              nullptr, hInstance, nullptr);
  if (hwnd == nullptr) {
    return 1;
  }
  if (std::wstring(lpCmdLine) == L"--stay-open") {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, kStayOpen);
  }
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
