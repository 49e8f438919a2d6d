# fish completion for flutter-cocos-link. Install it as
# flutter-cocos-link.fish in a completions folder of fish
# (share/fish/vendor_completions.d under the install prefix).

# The folders that begin with the value being typed, the token without a
# leading "--option=". Given "xcodeproj", the .xcodeproj folders come first.
function __flutter_cocos_link_folders --argument-names order
    set -l value (commandline -ct | string replace -r -- '^--[^=]*=' '')
    set -l folders (__fish_complete_directories "$value" Folder)
    if test "$order" = xcodeproj
        set -l project '^[^\t]*\.xcodeproj/\t'
        string match -r -- $project $folders | string replace -r -- '\t.*' '\tXcode project'
        string match -v -r -- $project $folders
    else
        string join \n -- $folders
    end
end

# The tool takes no arguments other than its options.
complete -c flutter-cocos-link -f
complete -c flutter-cocos-link -s h -l help -d 'Show the usage text and exit'
complete -c flutter-cocos-link -s V -l version -d 'Show the version and exit'
complete -c flutter-cocos-link -l root -x -a '(__flutter_cocos_link_folders)' \
    -d "Search under DIR instead of the working or the executable's folder"
complete -c flutter-cocos-link -l flutter -x -a '(__flutter_cocos_link_folders)' \
    -d 'Use DIR as the Flutter project: no search, no dialog'
complete -c flutter-cocos-link -l xcodeproj -x -k -a '(__flutter_cocos_link_folders xcodeproj)' \
    -d 'Use PATH as the Cocos .xcodeproj: no search, no dialog'
complete -c flutter-cocos-link -s n -l dry-run -d 'Show what would change; leave the project file alone'
complete -c flutter-cocos-link -l format -x \
    -a 'xml\t"XML property list, the default" xcode\t"The text layout Xcode itself writes"' \
    -d 'Write the project file as FORM'
complete -c flutter-cocos-link -l embed -d 'Also link and embed the frameworks of flutter build ios-framework'
complete -c flutter-cocos-link -l frameworks -x -a '(__flutter_cocos_link_folders)' \
    -d 'Link and embed the frameworks in DIR (implies --embed)'
