# Shared libcurl client: one configuration for every HTTP transfer of the program.
find_package(CURL REQUIRED)
add_library(kvt_http STATIC http/http_client.cpp http/status_text.cpp)
target_include_directories(kvt_http PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvt_http PUBLIC kvt_runtime PRIVATE CURL::libcurl kvt_warnings)

# Download tasks, the resumable engine and the task commands.
add_library(kvt_downloads STATIC
  download_commands.cpp
  download_engine.cpp
  download_state.cpp
  download_task.cpp
  file_names.cpp
  local_time.cpp
  task_table.cpp)
target_include_directories(kvt_downloads PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvt_downloads PUBLIC kvt_http kvt_shell PRIVATE kvt_warnings)
