# Unity groups: each group of sources is compiled as one unit, so the headers every source
# includes (JSON, GoogleTest, GLib) are parsed and their templates instantiated once per group
# rather than once per source. A fresh sanitized build spends most of its time there.
#
# The sources of one group share a scope: two of them must not define the same name in an anonymous
# namespace or as a static function, or one's call could bind to the other's overload. The groups
# were formed so that none do, with sizes balanced by each source's compile time. A source that is
# in no group (a new one) is compiled on its own as before; add it to a group whose sources define
# none of its file-local names.

# Puts the sources (paths from the top of the repository) into group NUMBER of TARGET.
function(tarova_unity_group target number)
  if(NOT TARGET ${target})
    return()
  endif()
  list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${number})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

tarova_unity_group(tarova_platform 1
  src/platform/core/call_budget.cpp
  src/platform/core/curl_ready.cpp
  src/platform/core/engine_environment.cpp
  src/platform/core/event_bus.cpp
  src/platform/core/file_beside.cpp
  src/platform/core/main_thread_window.cpp
  src/platform/core/resource_args.cpp
  src/platform/core/resource_images.cpp
  src/platform/core/resource_menus.cpp
  src/platform/core/resource_trays.cpp
  src/platform/core/resources.cpp
  src/platform/core/threads.cpp)
tarova_unity_group(tarova_platform 2
  src/platform/core/bridge.cpp
  src/platform/core/channel.cpp
  src/platform/core/os_info.cpp
  src/platform/core/pixel_rows.cpp
  src/platform/core/single_instance.cpp
  src/platform/core/update_services.cpp
  src/platform/core/updater/result.cpp
  src/platform/core/updater/semver.cpp)
tarova_unity_group(tarova_platform 3
  src/platform/core/assets.cpp
  src/platform/core/bounded_json.cpp
  src/platform/core/path_service.cpp
  src/platform/core/restart_in_place.cpp
  src/platform/core/screen_grab.cpp
  src/platform/core/updater/installer.cpp
  src/platform/core/updater/updater.cpp)
tarova_unity_group(tarova_platform 4
  src/platform/core/admission.cpp
  src/platform/core/call_message.cpp
  src/platform/core/file_names.cpp
  src/platform/core/scripts.cpp
  src/platform/core/store_service.cpp
  src/platform/core/updater/http_client.cpp
  src/platform/core/updater/package_archive.cpp
  src/platform/core/updater/release_document.cpp)
tarova_unity_group(tarova_platform 5
  src/platform/core/deep_link.cpp
  src/platform/core/http_service.cpp
  src/platform/core/origin.cpp
  src/platform/core/png_encode.cpp
  src/platform/core/shell_service.cpp
  src/platform/core/text.cpp
  src/platform/core/updater/endpoint.cpp
  src/platform/core/updater/minisign.cpp)
tarova_unity_group(tarova_platform 6
  src/platform/core/base64.cpp
  src/platform/core/dialog_args.cpp
  src/platform/core/menu.cpp
  src/platform/core/services.cpp
  src/platform/core/url.cpp
  src/platform/core/worker_pool.cpp)
tarova_unity_group(tarova_logic 1
  src/main/commands/arg_readers.cpp
  src/main/commands/dispatcher.cpp
  src/main/files/save_file_args.cpp
  src/main/gesture/clipboard_text.cpp
  src/main/menus/open_browser_args.cpp
  src/main/quit/commands_quit.cpp
  src/main/quit/quit_state.cpp
  src/main/update/install_location.cpp
  src/main/website/website_windows.cpp
  src/main/windows/deep_links.cpp
  src/menu/app_menu.cpp)
tarova_unity_group(tarova_logic 2
  src/capture/capture_windows.cpp
  src/capture/data_url.cpp
  src/main/quit/quit_policy.cpp
  src/main/startup/handlers.cpp
  src/main/update/commands_update.cpp
  src/main/website/commands_website.cpp
  src/main/website/website_scroll.cpp
  src/main/windows/commands_dialogs.cpp
  src/main/windows/commands_windows.cpp
  src/sentry_util/sentry_util.cpp
  src/utils/file_writer.cpp)
tarova_unity_group(tarova_logic 3
  src/capture/capture_args.cpp
  src/capture/capture_commands.cpp
  src/main/commands/command_names.cpp
  src/main/endpoints.cpp
  src/main/gesture/clipboard_text_args.cpp
  src/main/gesture/commands_clipboard_text.cpp
  src/main/gesture/gesture.cpp
  src/main/menus/commands_open_browser.cpp
  src/main/startup/env_file.cpp
  src/utils/locale.cpp
  src/utils/store.cpp
  src/utils/trace_lines.cpp
  src/webview_window/webview_window.cpp)
tarova_unity_group(tarova_logic 4
  src/capture/capture.cpp
  src/main/commands/call_args.cpp
  src/main/commands/command_args.cpp
  src/main/menus/menu_events.cpp
  src/main/menus/open_browser.cpp
  src/main/windows/commands_popup_window.cpp
  src/main/windows/mini_window.cpp
  src/menu/menu_text.cpp
  src/sentry_util/signal_record.cpp
  src/sentry_util/system_info.cpp
  src/utils/invariant.cpp)
tarova_unity_group(tarova_logic 5
  src/main/commands/commands_logging.cpp
  src/main/files/commands_save_file.cpp
  src/main/gesture/key_gesture.cpp
  src/main/quit/quit_requests.cpp
  src/main/windows/commands_main_window.cpp
  src/main/windows/main_window.cpp
  src/main/windows/popup_window.cpp
  src/main/windows/window_args.cpp
  src/menu/login_menus.cpp
  src/sentry_util/event.cpp
  src/webview_window/theme.cpp)
tarova_unity_group(tarova_logic 6
  config/context.cpp
  config/permissions.cpp
  src/capture/capture_geometry.cpp
  src/main/commands/logging_args.cpp
  src/main/website/website_args.cpp
  src/main/website/website_translation.cpp
  src/main/windows/window_events.cpp
  src/menu/tray_menu.cpp
  src/sentry_util/report_queue.cpp
  src/sentry_util/tunnel_transport.cpp
  src/utils/click_log.cpp)
tarova_unity_group(unit_tests 1
  tests/unit/test_click_log.cpp
  tests/unit/test_engine_environment.cpp
  tests/unit/test_file_writer.cpp
  tests/unit/test_updater_install.cpp
  tests/unit/test_updater_release.cpp
  tests/unit/test_window_events.cpp)
tarova_unity_group(unit_tests 2
  tests/unit/test_admission.cpp
  tests/unit/test_env_file.cpp
  tests/unit/test_gesture.cpp
  tests/unit/test_origin.cpp
  tests/unit/test_trace_lines.cpp
  tests/unit/test_updater_support.cpp
  tests/unit/test_url.cpp
  tests/unit/test_website_windows.cpp)
tarova_unity_group(unit_tests 3
  tests/unit/test_capture.cpp
  tests/unit/test_resources.cpp
  tests/unit/test_save_file.cpp
  tests/unit/test_single_instance.cpp
  tests/unit/test_updater_minisign.cpp
  tests/unit/test_updater_semver.cpp)
tarova_unity_group(unit_tests 4
  tests/unit/test_assets.cpp
  tests/unit/test_key_gesture.cpp
  tests/unit/test_locale.cpp
  tests/unit/test_menu.cpp
  tests/unit/test_popup_window.cpp
  tests/unit/test_shell_service.cpp
  tests/unit/test_transport.cpp)
tarova_unity_group(unit_tests 5
  tests/unit/test_command_args.cpp
  tests/unit/test_dispatcher.cpp
  tests/unit/test_event_forms.cpp
  tests/unit/test_path_service.cpp
  tests/unit/test_theme.cpp
  tests/unit/test_update_services.cpp)
tarova_unity_group(unit_tests 6
  tests/unit/test_http_service.cpp
  tests/unit/test_main_window_helpers.cpp
  tests/unit/test_quit_policy.cpp
  tests/unit/test_sentry_tunnel.cpp
  tests/unit/test_store.cpp
  tests/unit/test_updater_archive.cpp)
tarova_unity_group(unit_tests 7
  tests/unit/test_deep_link_handlers.cpp
  tests/unit/test_dialog_args.cpp
  tests/unit/test_dialog_commands.cpp
  tests/unit/test_language_tables.cpp
  tests/unit/test_login_change.cpp
  tests/unit/test_main_window.cpp)
tarova_unity_group(unit_tests 8
  tests/unit/test_base64.cpp
  tests/unit/test_deep_link.cpp
  tests/unit/test_menu_events.cpp
  tests/unit/test_sentry_event.cpp
  tests/unit/test_sentry_fatal.cpp
  tests/unit/test_updater_service.cpp)
tarova_unity_group(tarova_gtk 1
  src/platform/gtk/backdrop.cpp
  src/platform/gtk/engine_signals.cpp
  src/platform/gtk/load_failure_view.cpp
  src/platform/gtk/tray_fallback.cpp
  src/platform/gtk/web_window.cpp
  src/platform/gtk/window_handle.cpp)
tarova_unity_group(tarova_gtk 2
  src/platform/gtk/core_resources.cpp
  src/platform/gtk/core_services.cpp
  src/platform/gtk/exit_signals.cpp
  src/platform/gtk/origin_confinement.cpp
  src/platform/gtk/owned_windows.cpp)
tarova_unity_group(tarova_gtk 3
  src/platform/gtk/clipboard.cpp
  src/platform/gtk/downloads.cpp
  src/platform/gtk/file_chooser.cpp
  src/platform/gtk/ipc_scheme.cpp
  src/platform/gtk/save_dialog.cpp
  src/platform/gtk/window_menus.cpp)
tarova_unity_group(tarova_gtk 4
  src/platform/gtk/dialogs.cpp
  src/platform/gtk/gtk_app.cpp
  src/platform/gtk/keyboard_hold.cpp
  src/platform/gtk/start_order.cpp
  src/platform/gtk/tray.cpp
  src/platform/gtk/tray_item.cpp)
tarova_unity_group(tarova_gtk 5
  src/platform/gtk/asset_scheme.cpp
  src/platform/gtk/event_delivery.cpp
  src/platform/gtk/menu_widgets.cpp
  src/platform/gtk/request_body.cpp
  src/platform/gtk/system_theme.cpp
  src/platform/gtk/window_functions.cpp)
