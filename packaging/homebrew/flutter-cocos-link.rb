# Homebrew formula for flutter-cocos-link, a template: scripts/fill-formula.sh
# replaces @URL@, @SHA256@ and @HOMEPAGE@, and the release workflow attaches
# the result to the release. The version is the one in the URL's file name.
class FlutterCocosLink < Formula
  desc "Wire a Flutter module's iOS build into a Cocos Creator Xcode project"
  homepage "@HOMEPAGE@"
  url "@URL@"
  sha256 "@SHA256@"
  license "MIT"

  depends_on "cmake" => :build
  depends_on macos: :big_sur

  def install
    system "cmake", "-S", ".", "-B", "build", "-DFCL_TESTS=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
    # Where Homebrew's bash-completion packages look, bash 3.2's included.
    bash_completion.install share/"bash-completion/completions/flutter-cocos-link"
  end

  test do
    assert_equal "flutter-cocos-link #{version}\n", shell_output("#{bin}/flutter-cocos-link --version")

    (testpath/"flutter_module/pubspec.yaml").write "name: flutter_module\n"
    xcodeproj = testpath/"game/build/jsb-default/Game.xcodeproj"
    xcodeproj.mkpath
    project = <<~PBXPROJ
      // !$*UTF8*$!
      {
      	objects = {
      		CONF = {isa = XCBuildConfiguration; buildSettings = {}; name = Release; };
      		FILE = {isa = PBXFileReference; path = AppController.mm; };
      		BUILD = {isa = PBXBuildFile; fileRef = FILE; };
      	};
      }
    PBXPROJ
    (xcodeproj/"project.pbxproj").write project

    output = shell_output("#{bin}/flutter-cocos-link --dry-run " \
                          "--flutter #{testpath}/flutter_module --xcodeproj #{xcodeproj}")
    assert_match "\"#{testpath}/flutter_module/build/ios/Release-iphoneos/**\"", output
    assert_match "{COMPILER_FLAGS = \"-fobjc-arc\"; }", output
    assert_match "1 build configuration and 1 build file would change", output
    assert_equal project, (xcodeproj/"project.pbxproj").read
  end
end
