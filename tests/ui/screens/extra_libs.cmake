# The report tests look inside the chart, which the program itself draws
# through its on-demand charts module.
target_link_libraries(${name} PRIVATE Qt6::Charts)
