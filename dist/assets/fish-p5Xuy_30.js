// Shared by the pond page and the settings page: translations, the stored settings, the koi model and
// its renderer, small notice/dialog helpers, and the pond's scene, which the pond page runs in a worker.

/* ---------------------------------------------------------------- translations */

export const LANGS = ['zh-CN', 'zh-TW', 'zh-HK', 'ja', 'ko', 'en'];
export const DEFAULT_LANG = 'zh-CN';
export const LANG_NAMES = {
  'zh-CN': '简体中文', 'zh-TW': '繁體中文（台灣）', 'zh-HK': '繁體中文（香港）',
  ja: '日本語', ko: '한국어', en: 'English',
};

const zhCN = {
  pageTitle: '澜影相逢 · 桌面壁纸',
  pageTitleSettings: '澜影相逢 · 设置',
  brand: '澜影相逢',
  'main.brandSub': '鼠标滑过鱼儿躲开，点击水面投食',
  'nameModal.label': '给锦鲤起名',
  'nameModal.title': '给锦鲤起个名字',
  'nameModal.placeholder': '2-8 个字',
  'nameModal.remember': '记住它',
  'common.cancel': '取消',
  'common.confirm': '确定',
  'common.on': '开',
  'common.off': '关',
  'common.standard': '标准',
  'dn.day': '白天',
  'dn.night': '夜晚',
  'weather.clear': '晴',
  'weather.cloudy': '多云',
  'weather.overcast': '阴',
  'weather.fog': '雾',
  'weather.rain': '雨',
  'weather.snow': '雪',
  'widget.feels': '体感 {v}°',
  'widget.hum': '湿度 {v}%',
  'widget.aqi': '空气 {v}',
  'widget.loading': '天气同步中…',
  'widget.noKey': '点这里输入天气 Key',
  'widget.badKey': 'Key 无效，点这里重新输入',
  'widget.failed': '天气暂时不可用',
  'aqi.1': '优', 'aqi.2': '良', 'aqi.3': '轻度', 'aqi.4': '中度', 'aqi.5': '重度',
  'toast.fed': '开饭啦',
  'toast.renamed': '它现在叫「{name}」了',
  'toast.nameOpen': '起名窗口已经打开了',
  'toast.keySaved': '天气 Key 已保存',
  'toast.keyCleared': '天气 Key 已清除',
  'toast.settingsBroken': '设置文件读不出来，本次使用默认设置',
  'toast.windowFailed': '窗口打不开：{err}',
  'settings.panelLabel': '设置面板',
  'settings.title': '设置',
  'menu.settings': '设置',
  'menu.draw': '画条鱼',
  'menu.myFish': '亲密鱼',
  'menu.about': '关于',
  'settings.language.label': '语言',
  'settings.dayMode.label': '显示模式',
  'settings.dayMode.auto': '跟随昼夜',
  'settings.dayMode.day': '白天',
  'settings.dayMode.night': '夜晚',
  'settings.dayMode.hint.auto': '按本机时间切换：6:00–18:00 为白天',
  'settings.dayMode.hint.day': '一直显示白天的鱼池',
  'settings.dayMode.hint.night': '一直显示夜晚的鱼池',
  'settings.season.label': '季节',
  'settings.season.auto': '自动',
  'settings.season.spring': '春',
  'settings.season.summer': '夏',
  'settings.season.autumn': '秋',
  'settings.season.winter': '冬',
  'settings.bgTheme.label': '池底风景',
  'bg.shallow': '碧波浅翠',
  'bg.pebble': '卵石清潭',
  'bg.deep': '幽潭深碧',
  'bg.slate': '青石板',
  'bg.cobble': '溪石叠流',
  'bg.amber': '秋映暖潭',
  'settings.fishCount.label': '鱼的数量',
  'settings.fishCount.cap': '低配模式下鱼池最多显示 {n} 条',
  'settings.glint.label': '水面特效',
  'settings.glint.on': '波光粼粼',
  'settings.waterFx.label': '水花特效',
  'settings.waterFx.toggleLabel': '水花特效开关',
  'settings.egret.label': '白鹭掠影',
  'settings.egret.toggleLabel': '白鹭掠影开关',
  'settings.weather.label': '天气',
  'settings.weather.manual': '手动',
  'settings.weather.random': '随机',
  'settings.weather.live': '实时',
  'settings.sound.label': '声音',
  'settings.sound.fx': '音效',
  'settings.sound.music': '音乐',
  'settings.soundLevel.label': '音量',
  'settings.autostart.label': '开机自启',
  'settings.autostart.toggleLabel': '开机自启开关',
  'settings.backup.label': '数据备份',
  'settings.backup.do': '备份',
  'settings.backup.restore': '恢复',
  'settings.owm.label': '实时天气 Key',
  'settings.owm.stateOff': '未配置',
  'settings.owm.stateOn': '已配置',
  'settings.owm.btn': '输入 Key',
  'settings.owm.getFreeKey': '获取免费 API-Key',
  'settings.owm.placeholder': '粘贴 OpenWeatherMap API Key',
  'settings.widget.label': '天气挂件',
  'settings.widget.a': '玻璃卡',
  'settings.widget.b': '极简',
  'settings.widget.c': '胶囊',
  'settings.widget.e': '卷轴',
  'settings.live.label': '同步状态',
  'settings.live.waiting': '等待首次同步…',
  'draw.desc': '在鱼身上画颜色和花纹，放入水中后它会和其他锦鲤一起游动、避让和吃食。手绘鱼限一条，重画需先在「我的鱼」里移除。',
  'draw.baseColor.label': '鱼底色',
  'draw.baseColor.white': '白底',
  'draw.baseColor.gold': '金底',
  'draw.baseColor.red': '红底',
  'draw.baseColor.black': '墨底',
  'draw.baseColor.blue': '青底',
  'draw.bodyW.label': '身体粗细',
  'draw.tailLen.label': '尾巴长度',
  'draw.tool.brush': '笔刷',
  'draw.tool.eraser': '橡皮',
  'draw.tool.undo': '撤销',
  'draw.tool.clear': '清空',
  'draw.brushSize.label': '笔刷粗细',
  'draw.brushSize.thin': '细',
  'draw.brushAlpha.label': '笔迹浓淡',
  'draw.brushAlpha.heavy': '浓',
  'draw.swatches.label': '笔刷颜色',
  'draw.name.label': '给锦鲤起个名字',
  'draw.name.random': '随机起名',
  'draw.name.placeholder': '最多 16 个字',
  'draw.name.note': '最多 16 个字；留空时会自动取一个名字。',
  'draw.hint': '用鼠标或手指自由绘制',
  'draw.add': '放入鱼池',
  'draw.myList.head': '我自定义的锦鲤',
  'myfish.feedTop.title': '喂食榜 TOP5',
  'myfish.title': '亲密鱼',
  'myfish.note': '只显示和你最亲密的 8 条 · 多喂食、多抚摸，它们会更黏你',
  'about.keywordsVal': '护眼 · 静心 · 治愈 · 陪伴',
  'about.title': '关于',
  'about.version': '版本',
  'about.author': '作者',
  'about.authorVal': '澜影工作室',
  'about.weatherSrc': '实时天气数据',
  'about.weatherSrcVal': 'OpenWeatherMap（用户自备 Key · 本机直连）',
  'about.website': '官方网站',
  'about.terms': '服务条款',
  'about.privacy': '隐私政策',
  'about.buildFingerprint': '构建指纹',
};

const zhTW = {
  pageTitle: '瀾影相逢 · 桌面桌布', pageTitleSettings: '瀾影相逢 · 設定', brand: '瀾影相逢',
  'main.brandSub': '滑鼠滑過魚兒躲開，點擊水面餵食',
  'nameModal.label': '幫錦鯉取名', 'nameModal.title': '幫錦鯉取個名字', 'nameModal.placeholder': '2-8 個字',
  'nameModal.remember': '記住牠', 'common.cancel': '取消', 'common.confirm': '確定', 'common.on': '開',
  'common.off': '關', 'common.standard': '標準', 'dn.day': '白天', 'dn.night': '夜晚',
  'weather.clear': '晴', 'weather.cloudy': '多雲', 'weather.overcast': '陰', 'weather.fog': '霧',
  'weather.rain': '雨', 'weather.snow': '雪',
  'widget.feels': '體感 {v}°', 'widget.hum': '濕度 {v}%', 'widget.aqi': '空氣 {v}',
  'widget.loading': '天氣同步中…', 'widget.noKey': '點這裡輸入天氣 Key', 'widget.badKey': 'Key 無效，點這裡重新輸入',
  'widget.failed': '天氣暫時無法使用',
  'aqi.1': '優', 'aqi.2': '良', 'aqi.3': '輕度', 'aqi.4': '中度', 'aqi.5': '重度',
  'toast.fed': '開飯囉', 'toast.renamed': '牠現在叫「{name}」了', 'toast.nameOpen': '取名視窗已經開啟了',
  'toast.keySaved': '天氣 Key 已儲存', 'toast.keyCleared': '天氣 Key 已清除',
  'toast.settingsBroken': '設定檔讀不出來，本次使用預設設定', 'toast.windowFailed': '視窗打不開：{err}',
  'settings.panelLabel': '設定面板', 'settings.title': '設定', 'menu.settings': '設定', 'menu.draw': '畫條魚',
  'menu.myFish': '親密魚', 'menu.about': '關於', 'settings.language.label': '語言',
  'settings.dayMode.label': '顯示模式', 'settings.dayMode.auto': '跟隨晝夜', 'settings.dayMode.day': '白天',
  'settings.dayMode.night': '夜晚', 'settings.dayMode.hint.auto': '依本機時間切換：6:00–18:00 為白天',
  'settings.dayMode.hint.day': '一直顯示白天的魚池', 'settings.dayMode.hint.night': '一直顯示夜晚的魚池',
  'settings.season.label': '季節', 'settings.season.auto': '自動', 'settings.season.spring': '春',
  'settings.season.summer': '夏', 'settings.season.autumn': '秋', 'settings.season.winter': '冬',
  'settings.bgTheme.label': '池底風景', 'bg.shallow': '碧波淺翠', 'bg.pebble': '卵石清潭', 'bg.deep': '幽潭深碧',
  'bg.slate': '青石板', 'bg.cobble': '溪石疊流', 'bg.amber': '秋映暖潭',
  'settings.fishCount.label': '魚的數量', 'settings.fishCount.cap': '低配模式下魚池最多顯示 {n} 條',
  'settings.glint.label': '水面特效', 'settings.glint.on': '波光粼粼', 'settings.waterFx.label': '水花特效',
  'settings.waterFx.toggleLabel': '水花特效開關', 'settings.egret.label': '白鷺掠影',
  'settings.egret.toggleLabel': '白鷺掠影開關', 'settings.weather.label': '天氣', 'settings.weather.manual': '手動',
  'settings.weather.random': '隨機', 'settings.weather.live': '即時', 'settings.sound.label': '聲音',
  'settings.sound.fx': '音效', 'settings.sound.music': '音樂', 'settings.soundLevel.label': '音量',
  'settings.autostart.label': '開機自動啟動', 'settings.autostart.toggleLabel': '開機自動啟動開關',
  'settings.backup.label': '資料備份', 'settings.backup.do': '備份', 'settings.backup.restore': '還原',
  'settings.owm.label': '即時天氣 Key', 'settings.owm.stateOff': '未設定', 'settings.owm.stateOn': '已設定',
  'settings.owm.btn': '輸入 Key', 'settings.owm.getFreeKey': '取得免費 API-Key',
  'settings.owm.placeholder': '貼上 OpenWeatherMap API Key', 'settings.widget.label': '天氣小工具',
  'settings.widget.a': '玻璃卡', 'settings.widget.b': '極簡', 'settings.widget.c': '膠囊', 'settings.widget.e': '卷軸',
  'settings.live.label': '同步狀態', 'settings.live.waiting': '等待首次同步…',
  'draw.desc': '在魚身上畫顏色和花紋，放入水中後牠會和其他錦鯉一起游動、避讓和吃食。手繪魚限一條，重畫需先在「我的魚」裡移除。',
  'draw.baseColor.label': '魚底色', 'draw.baseColor.white': '白底', 'draw.baseColor.gold': '金底',
  'draw.baseColor.red': '紅底', 'draw.baseColor.black': '墨底', 'draw.baseColor.blue': '青底',
  'draw.bodyW.label': '身體粗細', 'draw.tailLen.label': '尾巴長度', 'draw.tool.brush': '筆刷',
  'draw.tool.eraser': '橡皮擦', 'draw.tool.undo': '復原', 'draw.tool.clear': '清空',
  'draw.brushSize.label': '筆刷粗細', 'draw.brushSize.thin': '細', 'draw.brushAlpha.label': '筆跡濃淡',
  'draw.brushAlpha.heavy': '濃', 'draw.swatches.label': '筆刷顏色', 'draw.name.label': '幫錦鯉取個名字',
  'draw.name.random': '隨機取名', 'draw.name.placeholder': '最多 16 個字',
  'draw.name.note': '最多 16 個字；留空時會自動取一個名字。', 'draw.hint': '用滑鼠或手指自由繪製',
  'draw.add': '放入魚池', 'draw.myList.head': '我自訂的錦鯉', 'myfish.feedTop.title': '餵食榜 TOP5',
  'myfish.title': '親密魚', 'myfish.note': '只顯示和你最親密的 8 條 · 多餵食、多撫摸，牠們會更黏你',
  'about.keywordsVal': '護眼 · 靜心 · 療癒 · 陪伴', 'about.title': '關於', 'about.version': '版本',
  'about.author': '作者', 'about.authorVal': '瀾影工作室', 'about.weatherSrc': '即時天氣資料',
  'about.weatherSrcVal': 'OpenWeatherMap（使用者自備 Key · 本機直連）', 'about.website': '官方網站',
  'about.terms': '服務條款', 'about.privacy': '隱私權政策', 'about.buildFingerprint': '建置指紋',
};

// Hong Kong wording differs from Taiwan's in a few places only.
const zhHK = Object.assign({}, zhTW, {
  'main.brandSub': '滑鼠掃過魚仔避開，撳水面餵食',
  'nameModal.label': '幫錦鯉改名', 'nameModal.title': '幫錦鯉改個名', 'nameModal.remember': '記住佢',
  'toast.fed': '開飯喇', 'toast.renamed': '佢而家叫「{name}」喇', 'widget.noKey': '撳呢度輸入天氣 Key',
  'widget.badKey': 'Key 無效，撳呢度重新輸入', 'draw.hint': '用滑鼠或手指自由畫',
  'myfish.note': '只顯示同你最親密嘅 8 條 · 多餵食、多撫摸，佢哋會更黐你',
  'about.keywordsVal': '護眼 · 靜心 · 治癒 · 陪伴',
});

const ja = {
  pageTitle: '澜影相逢 · デスクトップ壁紙', pageTitleSettings: '澜影相逢 · 設定', brand: '澜影相逢',
  'main.brandSub': 'マウスを近づけると鯉が逃げ、水面をクリックで餌やり',
  'nameModal.label': '錦鯉の名前', 'nameModal.title': '錦鯉に名前を', 'nameModal.placeholder': '2〜8文字',
  'nameModal.remember': '覚えてね', 'common.cancel': 'キャンセル', 'common.confirm': '決定', 'common.on': 'オン',
  'common.off': 'オフ', 'common.standard': '標準', 'dn.day': '昼', 'dn.night': '夜',
  'weather.clear': '晴れ', 'weather.cloudy': '晴れ時々曇り', 'weather.overcast': '曇り', 'weather.fog': '霧',
  'weather.rain': '雨', 'weather.snow': '雪',
  'widget.feels': '体感 {v}°', 'widget.hum': '湿度 {v}%', 'widget.aqi': '大気 {v}',
  'widget.loading': '天気を同期中…', 'widget.noKey': 'ここで天気 Key を入力', 'widget.badKey': 'Key が無効です。ここで再入力',
  'widget.failed': '天気を取得できません',
  'aqi.1': '良好', 'aqi.2': '普通', 'aqi.3': 'やや悪い', 'aqi.4': '悪い', 'aqi.5': '非常に悪い',
  'toast.fed': 'ごはんだよ', 'toast.renamed': '名前は「{name}」になりました', 'toast.nameOpen': '名前の窓はもう開いています',
  'toast.keySaved': '天気 Key を保存しました', 'toast.keyCleared': '天気 Key を削除しました',
  'toast.settingsBroken': '設定ファイルを読めないため、既定の設定で表示しています', 'toast.windowFailed': 'ウィンドウを開けません：{err}',
  'settings.panelLabel': '設定パネル', 'settings.title': '設定', 'menu.settings': '設定', 'menu.draw': '鯉を描く',
  'menu.myFish': 'なかよし', 'menu.about': '情報', 'settings.language.label': '言語',
  'settings.dayMode.label': '表示モード', 'settings.dayMode.auto': '昼夜に合わせる', 'settings.dayMode.day': '昼',
  'settings.dayMode.night': '夜', 'settings.dayMode.hint.auto': '端末の時刻で切り替え：6:00–18:00 が昼',
  'settings.dayMode.hint.day': '常に昼の池を表示', 'settings.dayMode.hint.night': '常に夜の池を表示',
  'settings.season.label': '季節', 'settings.season.auto': '自動', 'settings.season.spring': '春',
  'settings.season.summer': '夏', 'settings.season.autumn': '秋', 'settings.season.winter': '冬',
  'settings.bgTheme.label': '池底の景色', 'bg.shallow': '浅瀬の翠', 'bg.pebble': '小石の淵', 'bg.deep': '深い淵',
  'bg.slate': '青石', 'bg.cobble': '渓流の石', 'bg.amber': '秋の淵',
  'settings.fishCount.label': '鯉の数', 'settings.fishCount.cap': '軽量モードでは池に出る鯉は {n} 匹までです',
  'settings.glint.label': '水面効果', 'settings.glint.on': 'きらめき', 'settings.waterFx.label': '水しぶき',
  'settings.waterFx.toggleLabel': '水しぶきの切り替え', 'settings.egret.label': '白鷺の影',
  'settings.egret.toggleLabel': '白鷺の影の切り替え', 'settings.weather.label': '天気', 'settings.weather.manual': '手動',
  'settings.weather.random': 'ランダム', 'settings.weather.live': 'リアルタイム', 'settings.sound.label': 'サウンド',
  'settings.sound.fx': '効果音', 'settings.sound.music': '音楽', 'settings.soundLevel.label': '音量',
  'settings.autostart.label': '自動起動', 'settings.autostart.toggleLabel': '自動起動の切り替え',
  'settings.backup.label': 'バックアップ', 'settings.backup.do': '保存', 'settings.backup.restore': '復元',
  'settings.owm.label': 'リアルタイム天気 Key', 'settings.owm.stateOff': '未設定', 'settings.owm.stateOn': '設定済み',
  'settings.owm.btn': 'Key を入力', 'settings.owm.getFreeKey': '無料 API-Key を取得',
  'settings.owm.placeholder': 'OpenWeatherMap API Key を貼り付け', 'settings.widget.label': '天気ウィジェット',
  'settings.widget.a': 'ガラス', 'settings.widget.b': 'ミニマル', 'settings.widget.c': 'カプセル', 'settings.widget.e': '巻物',
  'settings.live.label': '同期状態', 'settings.live.waiting': '最初の同期を待っています…',
  'draw.desc': '鯉に色と模様を描くと、池でほかの錦鯉と一緒に泳ぎ、よけて、餌を食べます。手描きの鯉は一匹まで。描き直すには「なかよし」で先に外してください。',
  'draw.baseColor.label': '地の色', 'draw.baseColor.white': '白地', 'draw.baseColor.gold': '金地',
  'draw.baseColor.red': '赤地', 'draw.baseColor.black': '墨地', 'draw.baseColor.blue': '青地',
  'draw.bodyW.label': '体の太さ', 'draw.tailLen.label': '尾の長さ', 'draw.tool.brush': 'ブラシ',
  'draw.tool.eraser': '消しゴム', 'draw.tool.undo': '元に戻す', 'draw.tool.clear': 'クリア',
  'draw.brushSize.label': 'ブラシの太さ', 'draw.brushSize.thin': '細', 'draw.brushAlpha.label': '濃さ',
  'draw.brushAlpha.heavy': '濃', 'draw.swatches.label': 'ブラシの色', 'draw.name.label': '錦鯉に名前を',
  'draw.name.random': 'おまかせ', 'draw.name.placeholder': '16文字まで',
  'draw.name.note': '16文字まで。空欄なら自動で名前を付けます。', 'draw.hint': 'マウスや指で自由に描けます',
  'draw.add': '池に放す', 'draw.myList.head': 'わたしの錦鯉', 'myfish.feedTop.title': '餌やりランキング TOP5',
  'myfish.title': 'なかよし', 'myfish.note': 'いちばん仲よしの 8 匹まで表示 · 餌やりとなでなでで、もっと懐きます',
  'about.keywordsVal': '目にやさしく · 心しずかに · 癒し · 寄り添い', 'about.title': '情報', 'about.version': 'バージョン',
  'about.author': '作者', 'about.authorVal': '澜影スタジオ', 'about.weatherSrc': 'リアルタイム天気データ',
  'about.weatherSrcVal': 'OpenWeatherMap（Key はご自身で用意 · 端末から直接）', 'about.website': '公式サイト',
  'about.terms': '利用規約', 'about.privacy': 'プライバシーポリシー', 'about.buildFingerprint': 'ビルド指紋',
};

const ko = {
  pageTitle: '澜影相逢 · 바탕화면', pageTitleSettings: '澜影相逢 · 설정', brand: '澜影相逢',
  'main.brandSub': '마우스를 대면 잉어가 피하고, 물을 클릭하면 먹이를 줘요',
  'nameModal.label': '비단잉어 이름', 'nameModal.title': '비단잉어에게 이름을 지어주세요', 'nameModal.placeholder': '2~8자',
  'nameModal.remember': '기억하기', 'common.cancel': '취소', 'common.confirm': '확인', 'common.on': '켬',
  'common.off': '끔', 'common.standard': '보통', 'dn.day': '낮', 'dn.night': '밤',
  'weather.clear': '맑음', 'weather.cloudy': '구름 조금', 'weather.overcast': '흐림', 'weather.fog': '안개',
  'weather.rain': '비', 'weather.snow': '눈',
  'widget.feels': '체감 {v}°', 'widget.hum': '습도 {v}%', 'widget.aqi': '대기 {v}',
  'widget.loading': '날씨 동기화 중…', 'widget.noKey': '여기를 눌러 날씨 Key 입력', 'widget.badKey': 'Key가 잘못되었어요. 다시 입력',
  'widget.failed': '날씨를 불러올 수 없어요',
  'aqi.1': '좋음', 'aqi.2': '보통', 'aqi.3': '약간 나쁨', 'aqi.4': '나쁨', 'aqi.5': '매우 나쁨',
  'toast.fed': '밥 먹자', 'toast.renamed': '이제 이름은 「{name}」', 'toast.nameOpen': '이름 창이 이미 열려 있어요',
  'toast.keySaved': '날씨 Key를 저장했어요', 'toast.keyCleared': '날씨 Key를 지웠어요',
  'toast.settingsBroken': '설정 파일을 읽을 수 없어 기본 설정을 씁니다', 'toast.windowFailed': '창을 열 수 없어요: {err}',
  'settings.panelLabel': '설정 패널', 'settings.title': '설정', 'menu.settings': '설정', 'menu.draw': '잉어 그리기',
  'menu.myFish': '단짝 잉어', 'menu.about': '정보', 'settings.language.label': '언어',
  'settings.dayMode.label': '표시 모드', 'settings.dayMode.auto': '낮밤 따라', 'settings.dayMode.day': '낮',
  'settings.dayMode.night': '밤', 'settings.dayMode.hint.auto': '이 PC의 시간에 따라: 6:00–18:00은 낮',
  'settings.dayMode.hint.day': '항상 낮의 연못', 'settings.dayMode.hint.night': '항상 밤의 연못',
  'settings.season.label': '계절', 'settings.season.auto': '자동', 'settings.season.spring': '봄',
  'settings.season.summer': '여름', 'settings.season.autumn': '가을', 'settings.season.winter': '겨울',
  'settings.bgTheme.label': '연못 바닥', 'bg.shallow': '맑은 여울', 'bg.pebble': '자갈 연못', 'bg.deep': '깊은 소',
  'bg.slate': '청석', 'bg.cobble': '계곡 돌', 'bg.amber': '가을 연못',
  'settings.fishCount.label': '물고기 수', 'settings.fishCount.cap': '저사양 모드에서는 연못에 {n}마리까지만 보여요',
  'settings.glint.label': '수면 효과', 'settings.glint.on': '반짝임', 'settings.waterFx.label': '물보라',
  'settings.waterFx.toggleLabel': '물보라 켜기/끄기', 'settings.egret.label': '백로 그림자',
  'settings.egret.toggleLabel': '백로 그림자 켜기/끄기', 'settings.weather.label': '날씨', 'settings.weather.manual': '수동',
  'settings.weather.random': '무작위', 'settings.weather.live': '실시간', 'settings.sound.label': '소리',
  'settings.sound.fx': '효과음', 'settings.sound.music': '음악', 'settings.soundLevel.label': '음량',
  'settings.autostart.label': '자동 시작', 'settings.autostart.toggleLabel': '자동 시작 켜기/끄기',
  'settings.backup.label': '백업', 'settings.backup.do': '백업', 'settings.backup.restore': '복원',
  'settings.owm.label': '실시간 날씨 Key', 'settings.owm.stateOff': '설정 안 됨', 'settings.owm.stateOn': '설정됨',
  'settings.owm.btn': 'Key 입력', 'settings.owm.getFreeKey': '무료 API-Key 받기',
  'settings.owm.placeholder': 'OpenWeatherMap API Key 붙여넣기', 'settings.widget.label': '날씨 위젯',
  'settings.widget.a': '유리 카드', 'settings.widget.b': '미니멀', 'settings.widget.c': '캡슐', 'settings.widget.e': '두루마리',
  'settings.live.label': '동기화 상태', 'settings.live.waiting': '첫 동기화를 기다리는 중…',
  'draw.desc': '잉어 몸에 색과 무늬를 그리면 연못에서 다른 잉어들과 함께 헤엄치고 피하고 먹이를 먹어요. 손그림 잉어는 한 마리만, 다시 그리려면 먼저 「단짝 잉어」에서 빼 주세요.',
  'draw.baseColor.label': '바탕색', 'draw.baseColor.white': '흰 바탕', 'draw.baseColor.gold': '금 바탕',
  'draw.baseColor.red': '붉은 바탕', 'draw.baseColor.black': '먹 바탕', 'draw.baseColor.blue': '푸른 바탕',
  'draw.bodyW.label': '몸 굵기', 'draw.tailLen.label': '꼬리 길이', 'draw.tool.brush': '붓',
  'draw.tool.eraser': '지우개', 'draw.tool.undo': '되돌리기', 'draw.tool.clear': '지우기',
  'draw.brushSize.label': '붓 굵기', 'draw.brushSize.thin': '가늘게', 'draw.brushAlpha.label': '농도',
  'draw.brushAlpha.heavy': '진하게', 'draw.swatches.label': '붓 색', 'draw.name.label': '비단잉어 이름',
  'draw.name.random': '무작위 이름', 'draw.name.placeholder': '최대 16자',
  'draw.name.note': '최대 16자. 비워 두면 이름을 자동으로 지어요.', 'draw.hint': '마우스나 손가락으로 자유롭게 그리세요',
  'draw.add': '연못에 넣기', 'draw.myList.head': '내가 그린 잉어', 'myfish.feedTop.title': '먹이 순위 TOP5',
  'myfish.title': '단짝 잉어', 'myfish.note': '가장 친한 8마리만 보여요 · 먹이를 주고 쓰다듬으면 더 따라와요',
  'about.keywordsVal': '눈 보호 · 마음 안정 · 힐링 · 곁에', 'about.title': '정보', 'about.version': '버전',
  'about.author': '만든 이', 'about.authorVal': '澜影 스튜디오', 'about.weatherSrc': '실시간 날씨 데이터',
  'about.weatherSrcVal': 'OpenWeatherMap (직접 받은 Key · 이 PC에서 직접 연결)', 'about.website': '공식 웹사이트',
  'about.terms': '이용 약관', 'about.privacy': '개인정보 처리방침', 'about.buildFingerprint': '빌드 지문',
};

const en = {
  pageTitle: 'Finwhirl · Desktop Pond', pageTitleSettings: 'Finwhirl · Settings', brand: 'Finwhirl',
  'main.brandSub': 'Koi dodge your pointer · click the water to feed them',
  'nameModal.label': 'Name your koi', 'nameModal.title': 'Name your koi', 'nameModal.placeholder': '2-8 characters',
  'nameModal.remember': 'Remember', 'common.cancel': 'Cancel', 'common.confirm': 'OK', 'common.on': 'On',
  'common.off': 'Off', 'common.standard': 'Normal', 'dn.day': 'Day', 'dn.night': 'Night',
  'weather.clear': 'Clear', 'weather.cloudy': 'Cloudy', 'weather.overcast': 'Overcast', 'weather.fog': 'Fog',
  'weather.rain': 'Rain', 'weather.snow': 'Snow',
  'widget.feels': 'Feels {v}°', 'widget.hum': 'Humidity {v}%', 'widget.aqi': 'Air {v}',
  'widget.loading': 'Syncing weather…', 'widget.noKey': 'Click here to enter a weather key',
  'widget.badKey': 'Key rejected · click to enter it again', 'widget.failed': 'Weather unavailable',
  'aqi.1': 'Good', 'aqi.2': 'Fair', 'aqi.3': 'Moderate', 'aqi.4': 'Poor', 'aqi.5': 'Very poor',
  'toast.fed': 'Dinner time', 'toast.renamed': 'Now called “{name}”', 'toast.nameOpen': 'The naming window is already open',
  'toast.keySaved': 'Weather key saved', 'toast.keyCleared': 'Weather key removed',
  'toast.settingsBroken': 'The settings file cannot be read; showing the defaults', 'toast.windowFailed': 'Cannot open the window: {err}',
  'settings.panelLabel': 'Settings panel', 'settings.title': 'Settings', 'menu.settings': 'Settings',
  'menu.draw': 'Draw a koi', 'menu.myFish': 'Friends', 'menu.about': 'About', 'settings.language.label': 'Language',
  'settings.dayMode.label': 'Display', 'settings.dayMode.auto': 'Follow the clock', 'settings.dayMode.day': 'Day',
  'settings.dayMode.night': 'Night', 'settings.dayMode.hint.auto': 'Switches by this computer’s clock: day from 6:00 to 18:00',
  'settings.dayMode.hint.day': 'Always the pond by day', 'settings.dayMode.hint.night': 'Always the pond by night',
  'settings.season.label': 'Season', 'settings.season.auto': 'Auto', 'settings.season.spring': 'Spring',
  'settings.season.summer': 'Summer', 'settings.season.autumn': 'Autumn', 'settings.season.winter': 'Winter',
  'settings.bgTheme.label': 'Pond floor', 'bg.shallow': 'Jade shallows', 'bg.pebble': 'Pebble pool', 'bg.deep': 'Deep green',
  'bg.slate': 'Slate', 'bg.cobble': 'Brook stones', 'bg.amber': 'Autumn amber',
  'settings.fishCount.label': 'Number of koi', 'settings.fishCount.cap': 'In the low performance mode the pond shows at most {n} koi',
  'settings.glint.label': 'Water surface', 'settings.glint.on': 'Glinting', 'settings.waterFx.label': 'Splashes',
  'settings.waterFx.toggleLabel': 'Splashes on or off', 'settings.egret.label': 'Passing egret',
  'settings.egret.toggleLabel': 'Passing egret on or off', 'settings.weather.label': 'Weather',
  'settings.weather.manual': 'Manual', 'settings.weather.random': 'Random', 'settings.weather.live': 'Live',
  'settings.sound.label': 'Sound', 'settings.sound.fx': 'Effects', 'settings.sound.music': 'Music',
  'settings.soundLevel.label': 'Volume', 'settings.autostart.label': 'Start with Windows',
  'settings.autostart.toggleLabel': 'Start with Windows on or off', 'settings.backup.label': 'Backup',
  'settings.backup.do': 'Back up', 'settings.backup.restore': 'Restore', 'settings.owm.label': 'Live weather key',
  'settings.owm.stateOff': 'Not set', 'settings.owm.stateOn': 'Set', 'settings.owm.btn': 'Enter key',
  'settings.owm.getFreeKey': 'Get a free API key', 'settings.owm.placeholder': 'Paste your OpenWeatherMap API key',
  'settings.widget.label': 'Weather widget', 'settings.widget.a': 'Glass', 'settings.widget.b': 'Minimal',
  'settings.widget.c': 'Capsule', 'settings.widget.e': 'Scroll', 'settings.live.label': 'Sync',
  'settings.live.waiting': 'Waiting for the first sync…',
  'draw.desc': 'Paint colours and patterns on a koi; in the water it swims, dodges and eats with the others. One drawn koi at a time: remove it under “Friends” before drawing a new one.',
  'draw.baseColor.label': 'Base colour', 'draw.baseColor.white': 'White', 'draw.baseColor.gold': 'Gold',
  'draw.baseColor.red': 'Red', 'draw.baseColor.black': 'Ink', 'draw.baseColor.blue': 'Blue',
  'draw.bodyW.label': 'Body width', 'draw.tailLen.label': 'Tail length', 'draw.tool.brush': 'Brush',
  'draw.tool.eraser': 'Eraser', 'draw.tool.undo': 'Undo', 'draw.tool.clear': 'Clear',
  'draw.brushSize.label': 'Brush size', 'draw.brushSize.thin': 'Thin', 'draw.brushAlpha.label': 'Ink strength',
  'draw.brushAlpha.heavy': 'Strong', 'draw.swatches.label': 'Brush colours', 'draw.name.label': 'Name your koi',
  'draw.name.random': 'Random name', 'draw.name.placeholder': 'Up to 16 characters',
  'draw.name.note': 'Up to 16 characters; left empty, it gets a name of its own.', 'draw.hint': 'Draw freely with mouse or finger',
  'draw.add': 'Into the pond', 'draw.myList.head': 'My koi', 'myfish.feedTop.title': 'Most fed · Top 5',
  'myfish.title': 'Friends', 'myfish.note': 'Your 8 closest koi · feed and stroke them and they stay near you',
  'about.keywordsVal': 'Easy on the eyes · calm · soothing · company', 'about.title': 'About', 'about.version': 'Version',
  'about.author': 'Author', 'about.authorVal': 'Finwhirl Studio', 'about.weatherSrc': 'Live weather data',
  'about.weatherSrcVal': 'OpenWeatherMap (your own key · direct from this computer)', 'about.website': 'Website',
  'about.terms': 'Terms of service', 'about.privacy': 'Privacy policy', 'about.buildFingerprint': 'Build fingerprint',
};

const TABLE = { 'zh-CN': zhCN, 'zh-TW': zhTW, 'zh-HK': zhHK, ja, ko, en };

// A code from settings or a query: one of the six, else the default.
export function normalizeLang(code) {
  if (typeof code !== 'string') return DEFAULT_LANG;
  if (LANGS.includes(code)) return code;
  const lower = code.toLowerCase();
  if (lower === 'zh-hant' || lower === 'zh-tw') return 'zh-TW';
  if (lower === 'zh-hk' || lower === 'zh-mo') return 'zh-HK';
  if (lower.startsWith('zh')) return 'zh-CN';
  const base = lower.split('-')[0];
  return LANGS.includes(base) ? base : DEFAULT_LANG;
}

// The text of a key in a language, with "{name}" fields filled; zh-CN fills gaps, the key itself last.
export function t(lang, key, fields) {
  const table = TABLE[lang] || zhCN;
  let text = Object.prototype.hasOwnProperty.call(table, key) ? table[key]
    : Object.prototype.hasOwnProperty.call(zhCN, key) ? zhCN[key] : key;
  if (fields) text = text.replace(/\{(\w+)\}/g, (m, f) => (f in fields ? String(fields[f]) : m));
  return text;
}

export const hasKey = (key) => Object.prototype.hasOwnProperty.call(zhCN, key);

// Lets a page add keys of its own without copying the table.
export function addTranslations(lang, entries) {
  const table = TABLE[lang];
  if (table) Object.assign(table, entries);
}

// Rewrites every keyed element of the document and sets the root's language, which picks the fonts.
// Keys are only ever written as text or as one named attribute, never as markup.
export function applyI18n(lang, root = document) {
  const code = normalizeLang(lang);
  if (root === document) document.documentElement.lang = code;
  for (const el of root.querySelectorAll('[data-i18n]')) el.textContent = t(code, el.getAttribute('data-i18n'));
  for (const el of root.querySelectorAll('[data-i18n-attr]')) {
    for (const part of el.getAttribute('data-i18n-attr').split(';')) {
      const at = part.indexOf(':');
      if (at <= 0) continue;
      const attr = part.slice(0, at).trim();
      if (attr && !/^on/i.test(attr)) el.setAttribute(attr, t(code, part.slice(at + 1).trim()));
    }
  }
  return code;
}

/* ---------------------------------------------------------------- stored settings */

// The page's settings file holds one JSON object. Pages keep keys they do not know, so a newer page's
// settings survive an older one.
export const SETTINGS_DEFAULTS = Object.freeze({
  lang: 'zh-CN',
  dayMode: 'auto',          // auto | day | night
  season: 'auto',           // auto | spring | summer | autumn | winter
  bgTheme: 'shallow',       // shallow | pebble | deep | slate | cobble | amber
  fishCount: 30,            // 10 ... 50
  glint: 'off',             // off | glint
  waterFx: true,
  egret: true,
  weatherMode: 'off',       // off | manual | random | live
  weatherType: null,        // null | clear | cloudy | overcast | fog | rain | snow
  widgetStyle: 'planE',     // planA | planB | planC | planE
  sound: 'off',             // off | fx | music
  soundLevel: 60,           // 0 ... 100, step 5
  owmKey: '',
  city: '',                 // empty: the capital of the page language's region
  koi: {},                  // koi id -> { name, fed }
  customFish: null,         // { id, name, body, spot, texture (PNG data URL), bodyW, tailLen }
});

export const CHOICES = Object.freeze({
  dayMode: ['auto', 'day', 'night'],
  season: ['auto', 'spring', 'summer', 'autumn', 'winter'],
  bgTheme: ['shallow', 'pebble', 'deep', 'slate', 'cobble', 'amber'],
  glint: ['off', 'glint'],
  weatherMode: ['off', 'manual', 'random', 'live'],
  weatherType: ['clear', 'cloudy', 'overcast', 'fog', 'rain', 'snow'],
  widgetStyle: ['planA', 'planB', 'planC', 'planE'],
  sound: ['off', 'fx', 'music'],
});

export const FISH_MIN = 10;
export const FISH_MAX = 50;
export const LOW_FISH_CAP = 20;     // the most fish the pond draws in the low performance mode
export const NAME_MIN = 2;
export const NAME_MAX = 8;
export const KEY_MAX = 64;
export const CITY_MAX = 80;
export const DRAWN_NAME_MAX = 16;

// Page-to-page notice: the settings page emits it after each write so the pond reads them again.
export const SETTINGS_CHANGED_EVENT = 'settings-changed';

const pick = (v, list, d) => (list.includes(v) ? v : d);
const int = (v, lo, hi, d, step = 1) => {
  if (typeof v !== 'number' || !Number.isFinite(v)) return d;
  return Math.min(hi, Math.max(lo, Math.round(v / step) * step));
};

// A text setting as stored: trimmed and cut to `max` UTF-16 units; anything but text is empty.
export const cleanText = (v, max) => (typeof v === 'string' ? v.trim().slice(0, max) : '');

// A fish name as the pond accepts it: trimmed, 2 to 8 UTF-16 units; anything else gives null.
export function cleanName(text) {
  if (typeof text !== 'string') return null;
  const s = text.trim();
  return s.length >= NAME_MIN && s.length <= NAME_MAX ? s : null;
}

// Any parsed value -> a complete, valid settings object (unknown keys kept).
export function normalizeSettings(raw) {
  const src = raw && typeof raw === 'object' && !Array.isArray(raw) ? raw : {};
  const s = Object.assign({}, src);
  s.lang = normalizeLang(src.lang);
  for (const k of ['dayMode', 'season', 'bgTheme', 'glint', 'weatherMode', 'widgetStyle', 'sound']) {
    s[k] = pick(src[k], CHOICES[k], SETTINGS_DEFAULTS[k]);
  }
  s.weatherType = pick(src.weatherType, CHOICES.weatherType, null);
  s.fishCount = int(src.fishCount, FISH_MIN, FISH_MAX, SETTINGS_DEFAULTS.fishCount);
  s.soundLevel = int(src.soundLevel, 0, 100, SETTINGS_DEFAULTS.soundLevel, 5);
  s.waterFx = typeof src.waterFx === 'boolean' ? src.waterFx : SETTINGS_DEFAULTS.waterFx;
  s.egret = typeof src.egret === 'boolean' ? src.egret : SETTINGS_DEFAULTS.egret;
  s.owmKey = cleanText(src.owmKey, KEY_MAX);
  s.city = cleanText(src.city, CITY_MAX);
  const koi = {};
  if (src.koi && typeof src.koi === 'object' && !Array.isArray(src.koi)) {
    for (const [id, v] of Object.entries(src.koi)) {
      if (!/^[\w-]{1,24}$/.test(id) || !v || typeof v !== 'object') continue;
      const entry = {};
      const name = cleanName(v.name);
      if (name) entry.name = name;
      entry.fed = int(v.fed, 0, 1e9, 0);
      koi[id] = entry;
    }
  }
  s.koi = koi;
  const cf = src.customFish;
  s.customFish = cf && typeof cf === 'object' && !Array.isArray(cf) ? {
    id: 'custom',
    name: cleanText(cf.name, DRAWN_NAME_MAX),
    body: /^#[0-9a-fA-F]{6}$/.test(cf.body) ? cf.body : '#f4efe6',
    spot: /^#[0-9a-fA-F]{6}$/.test(cf.spot) ? cf.spot : '#e8603c',
    texture: typeof cf.texture === 'string' && cf.texture.startsWith('data:image/png;base64,') ? cf.texture : '',
    bodyW: int(cf.bodyW, 75, 130, 100),
    tailLen: int(cf.tailLen, 60, 140, 100),
  } : null;
  return s;
}

// The answer of "settings_read" (a JSON text, or null when there is no file) -> settings. `ok` is
// false when the text is not a settings object; such a file is not written over without a user change.
export function parseSettings(text) {
  if (text === null || text === undefined) return { settings: normalizeSettings(null), ok: true, fresh: true };
  try {
    const raw = JSON.parse(String(text));
    const ok = !!raw && typeof raw === 'object' && !Array.isArray(raw);
    return { settings: normalizeSettings(raw), ok, fresh: false };
  } catch (_) {
    return { settings: normalizeSettings(null), ok: false, fresh: false };
  }
}

export const serializeSettings = (s) => JSON.stringify(normalizeSettings(s));

// The settings file as it is now, read with the page's `invoke`. `ok` is false when the file holds no
// settings object, or when it could not be read at all (`unreadable`, with the host's `error`); the
// settings are then the defaults.
export async function readSettingsFile(invoke) {
  try {
    return Object.assign(parseSettings(await invoke('settings_read', {})), { unreadable: false });
  } catch (error) {
    return { settings: normalizeSettings(null), ok: false, fresh: false, unreadable: true, error };
  }
}

// One change on top of the file as it is now (the other page may have written it since this one read
// it): `change` edits the settings read back, and they are written again. A file that could not be read
// or holds no settings object is never written over. Read and write failures go to `log` (the page's
// diagnostics). Resolves to { ok: true, settings } with what was written, or { ok: false, stage } with
// stage "read", "notSettings" or "write", and the host's `error`.
export async function changeSettingsFile(invoke, change, log) {
  const now = await readSettingsFile(invoke);
  if (now.unreadable) { log.warn(`settings not saved: ${now.error}`); return { ok: false, stage: 'read', error: now.error }; }
  if (!now.ok) return { ok: false, stage: 'notSettings' };
  change(now.settings);
  const next = normalizeSettings(now.settings);
  try {
    await invoke('settings_write', { json: JSON.stringify(next) });
  } catch (error) {
    log.error(`settings write failed: ${error}`);
    return { ok: false, stage: 'write', error };
  }
  return { ok: true, settings: next };
}

// Display mode and season as they apply now.
export function isNightNow(mode, date = new Date()) {
  if (mode === 'day') return false;
  if (mode === 'night') return true;
  const h = date.getHours();
  return h < 6 || h >= 18;
}

export function seasonNow(season, date = new Date()) {
  if (season !== 'auto') return season;
  const m = date.getMonth();
  return m >= 2 && m <= 4 ? 'spring' : m >= 5 && m <= 7 ? 'summer' : m >= 8 && m <= 10 ? 'autumn' : 'winter';
}

/* ---------------------------------------------------------------- live weather */

// The weather service both pages ask, through the host's "live_fetch"; the host relays nothing else.
export const WEATHER_API = 'https://api.openweathermap.org/';
export const DEFAULT_CITY = { 'zh-CN': 'Beijing', 'zh-TW': 'Taipei', 'zh-HK': 'Hong Kong', ja: 'Tokyo', ko: 'Seoul', en: 'London' };
export const OWM_LANG = { 'zh-CN': 'zh_cn', 'zh-TW': 'zh_tw', 'zh-HK': 'zh_tw', ja: 'ja', ko: 'kr', en: 'en' };

// The current-weather request for the stored city (or the page language's default) and key. The
// address carries the user's key: it goes into no log line and no notice.
export function currentWeatherUrl(settings, lang) {
  const city = encodeURIComponent(settings.city || DEFAULT_CITY[lang]);
  const key = encodeURIComponent(settings.owmKey);
  return `${WEATHER_API}data/2.5/weather?q=${city}&units=metric&lang=${OWM_LANG[lang] || 'en'}&appid=${key}`;
}

/* ---------------------------------------------------------------- notices and dialogs */

const toastTimers = new WeakMap();

// Shows a short notice in a `toast` element; the text is set as text.
export function showToast(el, text, ms = 2400) {
  if (!el) return;
  el.textContent = String(text);
  el.classList.add('show');
  clearTimeout(toastTimers.get(el));
  toastTimers.set(el, setTimeout(() => el.classList.remove('show'), ms));
}

export function openModal(el) { if (el) el.classList.add('open'); }
export function closeModal(el) { if (el) el.classList.remove('open'); }
export const isModalOpen = (el) => !!el && el.classList.contains('open');

// Small element builder for script-made parts: children are nodes or plain text, never markup.
export function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  if (attrs) {
    for (const [k, v] of Object.entries(attrs)) {
      if (v === null || v === undefined || v === false) continue;
      if (k === 'class') node.className = v;
      else if (k === 'text') node.textContent = String(v);
      else if (!/^on/i.test(k)) node.setAttribute(k, String(v));
    }
  }
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    node.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return node;
}

/* ---------------------------------------------------------------- koi model */

// Varieties seen from above. `spots` says how the patches of a new fish are laid out.
export const KOI_STYLES = Object.freeze([
  { id: 'kohaku', body: '#f7f0e6', spot: '#e2532f', accent: '#c23a20', spots: 'patches' },
  { id: 'sanke', body: '#f6f0e7', spot: '#e0502f', accent: '#1c1f23', spots: 'patchesInk' },
  { id: 'showa', body: '#25292e', spot: '#e0542f', accent: '#f4eee3', spots: 'showa' },
  { id: 'ogon', body: '#f1c25a', spot: '#e89a2d', accent: '#fff2be', spots: 'none' },
  { id: 'tancho', body: '#f8f4ed', spot: '#d93f29', accent: '#d93f29', spots: 'crown' },
  { id: 'asagi', body: '#94b2c2', spot: '#dc6a3a', accent: '#5c7b8f', spots: 'flanks' },
  { id: 'kigoi', body: '#f3d46c', spot: '#f0b83c', accent: '#fff3c6', spots: 'none' },
  { id: 'chagoi', body: '#b98a58', spot: '#8d6338', accent: '#d6b187', spots: 'none' },
]);

// Base colours of a drawn fish (the settings page's swatches).
export const BASE_COLORS = Object.freeze([
  { id: 'white', key: 'draw.baseColor.white', body: '#f6f0e6', spot: '#e8603c' },
  { id: 'gold', key: 'draw.baseColor.gold', body: '#f1c25a', spot: '#e8603c' },
  { id: 'red', key: 'draw.baseColor.red', body: '#e4613c', spot: '#f6f0e6' },
  { id: 'black', key: 'draw.baseColor.black', body: '#2a2e33', spot: '#e8603c' },
  { id: 'blue', key: 'draw.baseColor.blue', body: '#94b2c2', spot: '#dc6a3a' },
]);

// Brush colours of the draw view.
export const BRUSH_COLORS = Object.freeze(['#e8603c', '#20242a', '#f5f2ea', '#e8a33d', '#7fb5a8', '#e89ab0', '#c23a20', '#3d6fa3']);

const NAMES = {
  'zh-CN': ['小红', '阿金', '墨墨', '团子', '锦儿', '丸子', '豆豆', '糯米', '可可', '桃桃', '小满', '福福', '乐乐',
    '安安', '泡泡', '花卷', '年糕', '芝麻', '汤圆', '布丁', '月牙', '朵朵', '小橘', '云朵', '石榴'],
  'zh-TW': ['小紅', '阿金', '墨墨', '糰子', '錦兒', '丸子', '豆豆', '糯米', '可可', '桃桃', '小滿', '福福', '樂樂',
    '安安', '泡泡', '花捲', '年糕', '芝麻', '湯圓', '布丁', '月牙', '朵朵', '小橘', '雲朵', '石榴'],
  ja: ['もも', 'きんた', 'すみ', 'だんご', 'にしき', 'まる', 'まめ', 'もち', 'ここ', 'はな', 'こはく', 'ふく',
    'さくら', 'ゆず', 'あずき', 'こむぎ', 'ごま', 'しらたま', 'ぷりん', 'つき', 'そら', 'みかん', 'くも', 'ざくろ', 'こと'],
  ko: ['모모', '금이', '먹물', '경단', '비단', '콩이', '찹쌀', '코코', '복숭', '보리', '복이', '하나', '솜이',
    '유자', '팥이', '호박', '깨비', '떡이', '푸딩', '달이', '구름', '귤이', '석류', '별이', '도담'],
  en: ['Momo', 'Sunny', 'Pip', 'Koko', 'Maple', 'Mochi', 'Bean', 'Pearl', 'Coco', 'Peach', 'Amber', 'Lucky', 'Ruby',
    'Juniper', 'Bubbles', 'Biscuit', 'Sesame', 'Dumpling', 'Pudding', 'Luna', 'Cloud', 'Tangy', 'Pom', 'Star', 'Ripple'],
};
NAMES['zh-HK'] = NAMES['zh-TW'];

export function defaultKoiName(index, lang) {
  const list = NAMES[lang] || NAMES[DEFAULT_LANG];
  const n = list.length;
  const base = list[((index % n) + n) % n];
  const round = Math.floor(index / n);
  return round ? `${base}${round + 1}`.slice(0, NAME_MAX) : base;
}

const rndIn = (rng, a, b) => a + (b - a) * rng();

// A seeded generator, so the same seed gives the same fish (colours, size, patches) on every start.
export function seeded(seed) {
  let a = (seed * 2654435761) >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let x = a;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

// The pond's fish number `index` ("k{index}"): its generator, after its first draw chose the variety.
// Every page takes the variety from here, so the settings page shows the colours the pond swims.
export function pondKoiSeed(index) {
  const rng = seeded(index + 1);
  const style = KOI_STYLES[Math.floor(rng() * KOI_STYLES.length)];
  return { rng, style };
}

export const koiStyleFor = (index) => pondKoiSeed(index).style;

function makeSpots(kind, rng, style) {
  const out = [];
  const patch = (s, off, rx, ry, color) => out.push({ s, off, rx, ry, color });
  switch (kind) {
    case 'patches':
    case 'patchesInk': {
      const n = 2 + Math.floor(rng() * 3);
      for (let i = 0; i < n; i++) {
        patch(0.08 + (i / n) * 0.7 + rndIn(rng, -0.04, 0.04), rndIn(rng, -0.35, 0.35),
          rndIn(rng, 0.09, 0.16), rndIn(rng, 0.55, 1.05), style.spot);
      }
      if (kind === 'patchesInk') {
        for (let i = 0; i < 3; i++) patch(rndIn(rng, 0.25, 0.8), rndIn(rng, -0.7, 0.7), rndIn(rng, 0.03, 0.06), rndIn(rng, 0.2, 0.4), style.accent);
      }
      break;
    }
    case 'showa':
      for (let i = 0; i < 3; i++) patch(rndIn(rng, 0.05, 0.7), rndIn(rng, -0.5, 0.5), rndIn(rng, 0.08, 0.14), rndIn(rng, 0.5, 0.9), style.spot);
      for (let i = 0; i < 2; i++) patch(rndIn(rng, 0.2, 0.75), rndIn(rng, -0.8, 0.8), rndIn(rng, 0.05, 0.09), rndIn(rng, 0.3, 0.5), style.accent);
      break;
    case 'crown':
      patch(0.1, 0, 0.07, 0.55, style.spot);
      break;
    case 'flanks':
      for (let i = 0; i < 3; i++) {
        patch(0.3 + i * 0.17, -0.92, 0.1, 0.35, style.spot);
        patch(0.3 + i * 0.17, 0.92, 0.1, 0.35, style.spot);
      }
      break;
    default:
      break;
  }
  return out;
}

// A new fish. `rng` makes a pond reproducible; positions are in page pixels.
export function createKoi(opts = {}) {
  const rng = opts.rng || Math.random;
  const style = opts.style || KOI_STYLES[Math.floor(rng() * KOI_STYLES.length)];
  const W = opts.width || 1280;
  const H = opts.height || 720;
  const len = opts.len || rndIn(rng, 70, 118);
  return {
    id: opts.id || 'k' + Math.floor(rng() * 1e9).toString(36),
    name: opts.name || '',
    style,
    spots: opts.spots || makeSpots(style.spots, rng, style),
    texture: opts.texture || null,           // an image drawn onto the body (a drawn fish)
    bodyW: opts.bodyW || 1,
    tailLen: opts.tailLen || 1,
    len,
    depth: opts.depth !== undefined ? opts.depth : rng(),
    x: opts.x !== undefined ? opts.x : rndIn(rng, 0.1 * W, 0.9 * W),
    y: opts.y !== undefined ? opts.y : rndIn(rng, 0.15 * H, 0.85 * H),
    heading: rndIn(rng, 0, Math.PI * 2),
    speed: 0,
    maxSpeed: rndIn(rng, 60, 96),
    turnRate: 0,
    phase: rndIn(rng, 0, Math.PI * 2),
    tx: rndIn(rng, 0.1 * W, 0.9 * W),
    ty: rndIn(rng, 0.15 * H, 0.85 * H),
    targetT: rndIn(rng, 1, 4),
    curious: rng() < 0.6,
    fed: 0,
    mood: 0,                                 // > 0 just after eating or being stroked
    rng,
    cache: null,                             // gradients made once per fish
  };
}

const TAU = Math.PI * 2;
const wrap = (a) => { a %= TAU; return a > Math.PI ? a - TAU : a < -Math.PI ? a + TAU : a; };

export const FLEE_RADIUS = 150;
export const FOOD_RADIUS = 460;

// Wandering: a target anywhere in the open water, kept until the fish gets there (or gives up after
// the time the trip takes at its cruising pace, and a little more). Targets that time out long before
// arrival keep every fish near the middle, where all their random targets average out; and as every
// trip between two points crosses the middle more often than the sides, targets lean to the sides.
const WANDER_PACE = 0.55;
const towardsSides = (u) => 0.5 - 0.5 * Math.cos(Math.PI * u);

function pickWanderTarget(k, W, H) {
  const m = Math.min(110, 0.06 * Math.min(W, H) + 40);
  k.tx = m + Math.max(0, W - 2 * m) * towardsSides(k.rng());
  k.ty = m + Math.max(0, H - 2 * m) * towardsSides(k.rng());
  const trip = Math.hypot(k.tx - k.x, k.ty - k.y) / (WANDER_PACE * k.maxSpeed);
  k.targetT = trip * 1.4 + rndIn(k.rng, 2, 6);
}

// One step of a fish. `world`: { width, height, t, pointer: { x, y, moving, resting }, pellets,
// fish, scare: [{ x, y, r }] }. Returns the pellet it ate, if any.
export function stepKoi(k, world, dt) {
  const W = world.width;
  const H = world.height;
  let wx = 0;
  let wy = 0;
  let want = 0.4 * k.maxSpeed;
  let turnMax = 2.1;
  let eaten = null;
  k.mood = Math.max(0, k.mood - dt * 0.2);

  k.targetT -= dt;
  if (k.targetT <= 0 || Math.hypot(k.tx - k.x, k.ty - k.y) < 20) pickWanderTarget(k, W, H);

  const p = world.pointer;
  const pdx = k.x - p.x;
  const pdy = k.y - p.y;
  const pd = Math.hypot(pdx, pdy);
  let scared = false;
  if (p.moving && pd < FLEE_RADIUS + k.len * 0.3) {
    const f = (1 - pd / (FLEE_RADIUS + k.len * 0.3)) * 2.6;
    if (pd > 0.5) { wx += (pdx / pd) * f; wy += (pdy / pd) * f; } else { wx += Math.cos(k.heading) * f; wy += Math.sin(k.heading) * f; }
    want = 2.2 * k.maxSpeed;
    turnMax = 3.6;
    scared = true;
  }
  if (!scared && world.scare) {
    for (const s of world.scare) {
      const dx = k.x - s.x;
      const dy = k.y - s.y;
      const d = Math.hypot(dx, dy);
      if (d < s.r && d > 0.5) {
        wx += (dx / d) * 2; wy += (dy / d) * 2;
        want = 2.4 * k.maxSpeed; turnMax = 3.8; scared = true;
      }
    }
  }
  if (!scared) {
    let best = null;
    let bestD = FOOD_RADIUS;
    for (const f of world.pellets) {
      if (!f.alive) continue;
      const d = Math.hypot(f.x - k.x, f.y - k.y);
      if (d < bestD) { bestD = d; best = f; }
    }
    const hx = k.x + Math.cos(k.heading) * k.len * 0.42;
    const hy = k.y + Math.sin(k.heading) * k.len * 0.42;
    if (best) {
      wx += (best.x - k.x) / (bestD || 1);
      wy += (best.y - k.y) / (bestD || 1);
      want = (1.1 + 0.4 * Math.min(1, bestD / 200)) * k.maxSpeed;
      turnMax = 2.8;
      if (Math.hypot(best.x - hx, best.y - hy) < k.len * 0.22 + best.r) {
        best.alive = false;
        eaten = best;
        k.fed += 1;
        k.mood = 1;
      }
    } else if (p.resting && k.curious && pd < 300) {
      // A still pointer is harmless: the curious come and nose around it.
      if (pd > k.len * 0.25) { wx -= pdx / pd; wy -= pdy / pd; }
      want = pd > 60 ? 0.45 * k.maxSpeed : 0.12 * k.maxSpeed;
      turnMax = 1.2;
    } else {
      const dx = k.tx - k.x;
      const dy = k.ty - k.y;
      const d = Math.hypot(dx, dy) || 1;
      wx += dx / d; wy += dy / d;
      want = k.maxSpeed * (WANDER_PACE + 0.12 * Math.sin(0.3 * world.t + k.phase * 0.1));
    }
  }

  for (const o of world.fish) {
    if (o === k) continue;
    const dx = k.x - o.x;
    const dy = k.y - o.y;
    const lim = (k.len + o.len) * 0.5;
    if (Math.abs(dx) > lim || Math.abs(dy) > lim) continue;
    const d = Math.hypot(dx, dy);
    if (d > 0.1 && d < lim) { const f = (1 - d / lim) * 1.3; wx += (dx / d) * f; wy += (dy / d) * f; }
  }

  const edge = 70;
  if (k.x < edge) wx += (edge - k.x) / edge * 1.5;
  if (k.x > W - edge) wx -= (k.x - (W - edge)) / edge * 1.5;
  if (k.y < edge) wy += (edge - k.y) / edge * 1.5;
  if (k.y > H - edge) wy -= (k.y - (H - edge)) / edge * 1.5;

  if (wx !== 0 || wy !== 0) {
    const diff = wrap(Math.atan2(wy, wx) - k.heading);
    const turn = Math.max(-turnMax * dt, Math.min(turnMax * dt, diff));
    k.heading = wrap(k.heading + turn);
    k.turnRate += ((dt > 0 ? turn / dt : 0) - k.turnRate) * Math.min(1, 6 * dt);
  } else {
    k.turnRate *= 1 - Math.min(1, 3 * dt);
  }
  k.speed += (want - k.speed) * Math.min(1, (scared ? 3.5 : 1.6) * dt);
  k.x += Math.cos(k.heading) * k.speed * dt;
  k.y += Math.sin(k.heading) * k.speed * dt;
  k.x = Math.min(W + k.len * 0.3, Math.max(-k.len * 0.3, k.x));
  k.y = Math.min(H + k.len * 0.3, Math.max(-k.len * 0.3, k.y));
  k.phase += dt * (2.4 + k.speed * 0.07);
  return eaten;
}

// Whether a page point lies on a fish's body (a slightly generous ellipse around it).
export function hitKoi(k, x, y) {
  const dx = x - k.x;
  const dy = y - k.y;
  const c = Math.cos(-k.heading);
  const s = Math.sin(-k.heading);
  const lx = dx * c - dy * s;
  const ly = dx * s + dy * c;
  const a = k.len * 0.55;
  const b = k.len * 0.2 * k.bodyW + 6;
  return (lx * lx) / (a * a) + (ly * ly) / (b * b) <= 1;
}

/* ---------------------------------------------------------------- koi renderer */

// Spine and outline scratch, shared by every fish: drawing never allocates per frame.
const SEG = 12;
const SX = new Float32Array(SEG + 1);
const SY = new Float32Array(SEG + 1);
const NX = new Float32Array(SEG + 1);
const NY = new Float32Array(SEG + 1);
const WD = new Float32Array(SEG + 1);

function profile(s) {
  if (s < 0.28) return 0.6 + 0.4 * Math.sin((s / 0.28) * Math.PI * 0.5);
  const u = (s - 0.28) / 0.72;
  return 1 - 0.84 * Math.pow(u, 1.25);
}

function spine(k) {
  const L = k.len;
  const sp = Math.min(1, k.speed / (k.maxSpeed || 1));
  const amp = L * 0.055 * (0.35 + 0.9 * sp);
  const bend = -Math.max(-3, Math.min(3, k.turnRate)) * 0.09 * L;
  const half = L * 0.2 * k.bodyW;
  for (let i = 0; i <= SEG; i++) {
    const s = i / SEG;
    SX[i] = L * (0.46 - 0.86 * s);
    SY[i] = amp * Math.pow(s, 1.7) * Math.sin(k.phase - 4.8 * s) + bend * s * s;
    WD[i] = half * profile(s);
  }
  for (let i = 0; i <= SEG; i++) {
    const a = Math.max(0, i - 1);
    const b = Math.min(SEG, i + 1);
    const dx = SX[b] - SX[a];
    const dy = SY[b] - SY[a];
    const d = Math.hypot(dx, dy) || 1;
    NX[i] = -dy / d;
    NY[i] = dx / d;
  }
}

function outline(ctx) {
  ctx.beginPath();
  ctx.moveTo(SX[0] + WD[0] * 0.35, SY[0]);
  ctx.quadraticCurveTo(SX[0] + WD[0] * 0.2, SY[0] + WD[0] * 0.9, SX[0] + NX[0] * WD[0], SY[0] + NY[0] * WD[0]);
  for (let i = 1; i <= SEG; i++) {
    const x0 = SX[i - 1] + NX[i - 1] * WD[i - 1];
    const y0 = SY[i - 1] + NY[i - 1] * WD[i - 1];
    const x1 = SX[i] + NX[i] * WD[i];
    const y1 = SY[i] + NY[i] * WD[i];
    ctx.quadraticCurveTo(x0, y0, (x0 + x1) / 2, (y0 + y1) / 2);
  }
  ctx.lineTo(SX[SEG] - NX[SEG] * WD[SEG], SY[SEG] - NY[SEG] * WD[SEG]);
  for (let i = SEG; i >= 1; i--) {
    const x0 = SX[i] - NX[i] * WD[i];
    const y0 = SY[i] - NY[i] * WD[i];
    const x1 = SX[i - 1] - NX[i - 1] * WD[i - 1];
    const y1 = SY[i - 1] - NY[i - 1] * WD[i - 1];
    ctx.quadraticCurveTo(x0, y0, (x0 + x1) / 2, (y0 + y1) / 2);
  }
  ctx.quadraticCurveTo(SX[0] + WD[0] * 0.2, SY[0] - WD[0] * 0.9, SX[0] + WD[0] * 0.35, SY[0]);
  ctx.closePath();
}

function lerpAt(arr, s) {
  const f = Math.min(SEG, Math.max(0, s * SEG));
  const i = Math.min(SEG - 1, Math.floor(f));
  const u = f - i;
  return arr[i] + (arr[i + 1] - arr[i]) * u;
}

function hexA(hex, a) {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${a})`;
}

function cacheFor(ctx, k) {
  if (k.cache && k.cache.len === k.len) return k.cache;
  const L = k.len;
  const sheen = ctx.createLinearGradient(L * 0.45, 0, -L * 0.4, 0);
  sheen.addColorStop(0, 'rgba(255,255,255,0.0)');
  sheen.addColorStop(0.35, 'rgba(255,255,255,0.28)');
  sheen.addColorStop(1, 'rgba(255,255,255,0.0)');
  k.cache = {
    len: L, body: k.style.body, sheen,
    fin: hexA(k.style.body, 0.72),
    finEdge: hexA(k.style.spot, 0.35),
    spotFill: k.spots.map((p) => hexA(p.color, 0.94)),
    shadow: `rgba(0,12,10,${(0.22 * (1 - k.depth * 0.3)).toFixed(3)})`,
  };
  return k.cache;
}

// Adds to the path the part of a shape centred at (cx, cy) in the fish's frame that lies on the body:
// an ellipse of radii rx, ry (`round`) or a band rx long and 2 ry wide, sampled across its length and
// cut at each sample to the body's half width about the spine.
const CUT = 10;
const CUTY = new Float32Array(CUT + 1);

function onBody(ctx, L, cx, cy, rx, ry, round) {
  const snout = SX[0];
  const tip = 0.35 * WD[0];
  for (let i = 0; i <= CUT; i++) {
    const th = Math.PI * (1 - i / CUT);
    const x = cx + Math.cos(th) * rx;
    const h = round ? ry * Math.sin(th) : ry;
    const s = (0.46 * L - x) / (0.86 * L);
    const mid = lerpAt(SY, s);
    let half = s > 1 ? 0 : lerpAt(WD, s);
    if (x > snout) { const u = (x - snout) / tip; half *= u < 1 ? Math.sqrt(1 - u * u) : 0; }
    const top = Math.min(Math.max(cy - h, mid - half), mid + half);
    const bottom = Math.max(Math.min(cy + h, mid + half), mid - half);
    if (i === 0) ctx.moveTo(x, top); else ctx.lineTo(x, top);
    CUTY[i] = bottom;
  }
  for (let i = CUT; i >= 0; i--) ctx.lineTo(cx + Math.cos(Math.PI * (1 - i / CUT)) * rx, CUTY[i]);
  ctx.closePath();
}

// Adds one fin to the current path, turned by `ang` about its root (x, y): all fins of a fish are
// then filled at once, as every separate fill costs the software rasteriser its own pass.
function fin(ctx, x, y, ang, len, wid) {
  const c = Math.cos(ang);
  const s = Math.sin(ang);
  const u1 = len * 0.5, v1 = -wid, u2 = len, v2 = -wid * 0.15, u3 = len * 0.7, v3 = wid * 0.6;
  ctx.moveTo(x, y);
  ctx.quadraticCurveTo(x + u1 * c - v1 * s, y + u1 * s + v1 * c, x + u2 * c - v2 * s, y + u2 * s + v2 * c);
  ctx.quadraticCurveTo(x + u3 * c - v3 * s, y + u3 * s + v3 * c, x, y);
}

// Adds the tail fan, `tl` long, to the current path, in the tail's own frame.
function tailFan(ctx, tl) {
  ctx.moveTo(-2, 0);
  ctx.bezierCurveTo(tl * 0.4, -tl * 0.2, tl * 0.8, -tl * 0.55, tl * 1.05, -tl * 0.5);
  ctx.quadraticCurveTo(tl * 0.75, -tl * 0.05, tl * 0.82, 0);
  ctx.quadraticCurveTo(tl * 0.75, tl * 0.05, tl * 1.05, tl * 0.5);
  ctx.bezierCurveTo(tl * 0.8, tl * 0.55, tl * 0.4, tl * 0.2, -2, 0);
}

// Draws a fish at its place (page pixels) with its shadow on the pond floor. `light` 0..1 dims it by night.
export function drawKoi(ctx, k, opts = {}) {
  const L = k.len;
  const c = cacheFor(ctx, k);
  spine(k);
  const shadow = opts.shadow !== false;
  const alpha = 1 - k.depth * 0.3;
  ctx.save();
  ctx.translate(k.x, k.y);
  ctx.rotate(k.heading);
  if (shadow) {
    const off = (6 + 12 * (1 - k.depth)) * (L / 90);
    const cos = Math.cos(-k.heading);
    const sin = Math.sin(-k.heading);
    ctx.save();
    ctx.translate(off * 0.6 * cos - off * sin, off * 0.6 * sin + off * cos);
    ctx.fillStyle = c.shadow;
    outline(ctx);
    ctx.fill();
    ctx.restore();
  }
  ctx.globalAlpha = alpha;

  // Fins under the body: pectoral pair, pelvic pair and the tail fan, one fill in the fins' colour;
  // then the tail fan's edge.
  const flap = Math.sin(k.phase * 0.8) * 0.35;
  const px = lerpAt(SX, 0.24);
  const py = lerpAt(SY, 0.24);
  const pw = lerpAt(WD, 0.24);
  ctx.beginPath();
  fin(ctx, px, py + pw * 0.8, 2.3 - flap, L * 0.2, L * 0.09);
  fin(ctx, px, py - pw * 0.8, -2.3 + flap, L * 0.2, L * 0.09);
  const vx = lerpAt(SX, 0.56);
  const vy = lerpAt(SY, 0.56);
  const vw = lerpAt(WD, 0.56);
  fin(ctx, vx, vy + vw * 0.7, 2.6 - flap * 0.6, L * 0.11, L * 0.05);
  fin(ctx, vx, vy - vw * 0.7, -2.6 + flap * 0.6, L * 0.11, L * 0.05);

  const tx = SX[SEG];
  const ty = SY[SEG];
  const ta = Math.atan2(SY[SEG] - SY[SEG - 2], SX[SEG] - SX[SEG - 2]) + Math.sin(k.phase - 5) * 0.35;
  const tl = L * 0.3 * k.tailLen;
  ctx.save();
  ctx.translate(tx, ty);
  ctx.rotate(ta);
  tailFan(ctx, tl);
  ctx.fillStyle = c.fin;
  ctx.fill();
  ctx.beginPath();
  tailFan(ctx, tl);
  ctx.strokeStyle = c.finEdge;
  ctx.lineWidth = Math.max(0.6, L * 0.01);
  ctx.stroke();
  ctx.restore();

  // Body, then its patches and sheen as shapes cut to the body's edge: a clip would cost the
  // software rasteriser a mask per fish.
  outline(ctx);
  ctx.fillStyle = c.body;
  ctx.fill();
  if (k.texture && k.texture.complete !== false && (k.texture.naturalWidth || k.texture.width)) {
    ctx.save();
    ctx.clip();
    ctx.globalAlpha = alpha * 0.94;
    ctx.drawImage(k.texture, -0.46 * L, -0.2 * L * k.bodyW, 0.9 * L, 0.4 * L * k.bodyW);
    ctx.restore();
  } else {
    // Patches of one colour are filled together, as one pass.
    for (let i = 0; i < k.spots.length; i++) {
      const p = k.spots[i];
      const w = lerpAt(WD, p.s);
      const sx = lerpAt(SX, p.s) + lerpAt(NX, p.s) * w * p.off;
      const sy = lerpAt(SY, p.s) + lerpAt(NY, p.s) * w * p.off;
      if (i === 0 || c.spotFill[i] !== c.spotFill[i - 1]) ctx.beginPath();
      onBody(ctx, L, sx, sy, p.rx * L, p.ry * w, true);
      if (i === k.spots.length - 1 || c.spotFill[i] !== c.spotFill[i + 1]) {
        ctx.fillStyle = c.spotFill[i];
        ctx.fill();
      }
    }
  }
  ctx.beginPath();
  onBody(ctx, L, -0.025 * L, 0, 0.475 * L, 0.05 * L, false);
  ctx.fillStyle = c.sheen;
  ctx.fill();

  // Back ridge and eyes.
  ctx.beginPath();
  ctx.moveTo(lerpAt(SX, 0.18), lerpAt(SY, 0.18));
  for (let s = 0.3; s <= 0.8; s += 0.125) ctx.lineTo(lerpAt(SX, s), lerpAt(SY, s));
  ctx.strokeStyle = 'rgba(0,0,0,0.12)';
  ctx.lineWidth = Math.max(0.8, L * 0.018);
  ctx.stroke();
  const ex = lerpAt(SX, 0.07);
  const ew = lerpAt(WD, 0.07) * 0.62;
  ctx.fillStyle = '#14181c';
  ctx.beginPath();
  ctx.arc(ex, SY[0] + ew, Math.max(0.8, L * 0.022), 0, TAU);
  ctx.arc(ex, SY[0] - ew, Math.max(0.8, L * 0.022), 0, TAU);
  ctx.fill();
  ctx.restore();
}

// How far a still fish reaches from its centre, in lengths: ahead (the snout), behind (the tail fan
// at its widest swing) and to each side (the pectoral fins), by its body width and tail length.
function stillReach(bodyW, tailLen) {
  return { ahead: 0.46 + 0.05 * bodyW, behind: 0.4 + 0.33 * tailLen, side: 0.17 * bodyW + 0.22 };
}

// Where a still fish pointing right sits to fill a w x h box whole, fins and tail inside: its centre
// and its length (the settings page's previews, and the box its painting is laid into).
export function previewPlace(fish, w, h) {
  const r = stillReach(fish.bodyW || 1, fish.tailLen || 1);
  const pad = Math.max(1, 0.03 * Math.min(w, h));
  const len = Math.min((w - 2 * pad) / (r.ahead + r.behind), (h - 2 * pad) / (2 * r.side));
  return { x: w / 2 + ((r.behind - r.ahead) * len) / 2, y: h / 2, len };
}

// A still fish seen from above, pointing right, filling a w x h box (the settings page's previews);
// placed as the fish `fit` would be, so a box can keep one place while the body and tail change.
export function drawKoiPreview(ctx, fish, w, h, fit = fish) {
  const at = previewPlace(fit, w, h);
  const k = Object.assign(createKoi({ rng: () => 0.5, style: fish.style || KOI_STYLES[0] }), fish, {
    x: at.x, y: at.y, heading: 0, speed: 0, turnRate: 0, depth: 0, phase: 1.2, len: at.len, cache: null,
  });
  drawKoi(ctx, k, { shadow: false });
}

/* ---------------------------------------------------------------- pond scene (in the pond page's worker) */

// The pond page hands its canvas to a worker, which runs `runPondScene`: the page forwards the host's
// pointer, the scene's settings, the pictures it loaded and the time of each of its animation frames.
// This side steps the pond for every one of those times as it arrives, and draws it at the worker's
// own animation frames, which come only as often as the browser can show the canvas: the canvas is
// rasterised here and not on the page's thread, and never drawn for nothing. After each drawing it
// tells the page where the fish are (for the name tip and clicks on a fish), which fish ate, the
// scene clock and night mix (for the music and the water light), and whether its frames have been slow.

const MOVE_CALM_S = 0.9;           // a pointer still for this long no longer scares the fish
const REST_MAX_S = 30;
const SLOW_FRAME_S = 0.04;         // drawn frames slower than this, for SLOW_SPAN_S on end, are reported
const SLOW_SPAN_S = 5;
const FRAME_TIMES_KEPT = 600;

const rnd = (a, b) => a + (b - a) * Math.random();
const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
const offscreen = (w, h) => new OffscreenCanvas(Math.max(1, Math.round(w)), Math.max(1, Math.round(h)));
// What a frame draws is handed over as a bitmap, not as a canvas: a canvas drawn from is flushed and
// snapshotted by every draw that reads it.
function frozen(c, old) {
  if (old && old.close) old.close();
  return c.transferToImageBitmap();
}

// The scene's state; made by runPondScene.
let S = null;
let ctx = null;
const ART = { slate: null, leaves: [], flowers: [], seedpod: null };

const THEMES = {
  shallow: { top: '#3f8f74', bottom: '#1d5a48', stone: ['#a7a27f', '#c3b98f', '#8d9b79'], stones: 70, size: [5, 16], sand: 'rgba(222,214,168,0.10)' },
  pebble: { top: '#4a6f5e', bottom: '#24443a', stone: ['#8c8576', '#a89f8c', '#6f6a5f', '#b7ab90', '#5f6f66'], stones: 520, size: [8, 24], sand: 'rgba(200,190,160,0.06)' },
  deep: { top: '#174440', bottom: '#051715', stone: ['#2d4a44', '#22403a', '#35544b'], stones: 40, size: [14, 40], sand: 'rgba(60,120,100,0.05)' },
  slate: { top: '#4c6a6f', bottom: '#253b40', stone: ['#5b7377', '#687f80', '#4b6266'], stones: 0, size: [0, 0], sand: 'rgba(180,200,200,0.04)' },
  cobble: { top: '#4d7067', bottom: '#22403b', stone: ['#7d8a86', '#98a39b', '#6a7773', '#8e8a7b', '#a5a08e'], stones: 150, size: [22, 58], sand: 'rgba(170,190,170,0.05)' },
  amber: { top: '#8a6a3a', bottom: '#3d2a14', stone: ['#a8834e', '#c49a5c', '#7d5d34', '#b0733a'], stones: 120, size: [8, 22], sand: 'rgba(255,200,120,0.07)' },
};

let floor = null;                  // the pond floor, painted once per size and theme
let nightLayer = null;             // the night tint with the moon's reflection, painted once per size
let fogSprite = null;
let cloudSprite = null;
let glowSprite = null;

// A stone half sunk in silt: matte, lit from the upper left, with a soft contact shadow.
function paintStone(g, x, y, r, color) {
  const ry = r * (0.6 + Math.random() * 0.32);
  g.save();
  g.translate(x, y);
  g.rotate(Math.random() * Math.PI);
  g.globalAlpha = 0.6 + Math.random() * 0.35;
  g.fillStyle = 'rgba(0,0,0,0.25)';
  g.beginPath();
  g.ellipse(r * 0.1, r * 0.14, r * 1.04, ry * 1.04, 0, 0, TAU);
  g.fill();
  g.fillStyle = color;
  g.beginPath();
  const n = 9;
  for (let i = 0; i <= n; i++) {
    const a = (i / n) * TAU;
    const k = 0.88 + Math.random() * 0.12;
    const px = Math.cos(a) * r * k;
    const py = Math.sin(a) * ry * k;
    if (i === 0) g.moveTo(px, py); else g.lineTo(px, py);
  }
  g.closePath();
  g.fill();
  const shade = g.createLinearGradient(-r, -ry, r * 0.7, ry);
  shade.addColorStop(0, 'rgba(255,255,255,0.10)');
  shade.addColorStop(1, 'rgba(0,0,0,0.38)');
  g.fillStyle = shade;
  g.fill();
  g.fillStyle = 'rgba(255,255,255,0.07)';
  g.beginPath();
  g.ellipse(-r * 0.25, -ry * 0.3, r * 0.45, ry * 0.3, 0, 0, TAU);
  g.fill();
  g.restore();
}

function paintFloor() {
  const W = S.W;
  const H = S.H;
  const dpr = S.dpr;
  const theme = THEMES[S.bgTheme] || THEMES.shallow;
  const c = offscreen(W * dpr, H * dpr);
  const g = c.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  const base = g.createLinearGradient(0, 0, W * 0.3, H);
  base.addColorStop(0, theme.top);
  base.addColorStop(1, theme.bottom);
  g.fillStyle = base;
  g.fillRect(0, 0, W, H);

  if (S.bgTheme === 'slate') {
    if (ART.slate) {
      const img = ART.slate;
      const sc = Math.max(W / img.width, H / img.height);
      const iw = img.width * sc;
      const ih = img.height * sc;
      g.drawImage(img, (W - iw) / 2, (H - ih) / 2, iw, ih);
    } else {
      // Flat slabs with dark joints until the picture arrives.
      const cell = Math.max(90, Math.min(W, H) / 5);
      for (let y = -cell; y < H + cell; y += cell * 0.7) {
        const shift = (Math.round(y / cell) % 2) * cell * 0.5;
        for (let x = -cell; x < W + cell; x += cell) {
          g.fillStyle = theme.stone[Math.floor(Math.random() * theme.stone.length)];
          g.globalAlpha = 0.55;
          g.fillRect(x + shift + 3, y + 3, cell - 6, cell * 0.7 - 6);
        }
      }
      g.globalAlpha = 1;
    }
  }
  // Soft patches of sand and silt.
  for (let i = 0; i < 14; i++) {
    const x = Math.random() * W;
    const y = Math.random() * H;
    const r = rnd(0.08, 0.22) * Math.max(W, H);
    const sg = g.createRadialGradient(x, y, 0, x, y, r);
    sg.addColorStop(0, theme.sand);
    sg.addColorStop(1, 'rgba(0,0,0,0)');
    g.fillStyle = sg;
    g.fillRect(x - r, y - r, 2 * r, 2 * r);
  }
  const area = (W * H) / (1280 * 720);
  const count = Math.round(theme.stones * area);
  for (let i = 0; i < count; i++) {
    const r = rnd(theme.size[0], theme.size[1]);
    paintStone(g, Math.random() * W, Math.random() * H, r, theme.stone[Math.floor(Math.random() * theme.stone.length)]);
  }
  if (S.bgTheme === 'amber') {
    // Sunken leaves for the autumn floor.
    for (let i = 0; i < 40 * area; i++) drawLeaf(g, Math.random() * W, Math.random() * H, rnd(8, 16), Math.random() * TAU, 'rgba(120,60,20,0.45)');
  }
  // Depth: the water darkens towards the edges.
  const v = g.createRadialGradient(W / 2, H * 0.45, Math.min(W, H) * 0.25, W / 2, H / 2, Math.max(W, H) * 0.75);
  v.addColorStop(0, 'rgba(0,20,16,0)');
  v.addColorStop(1, 'rgba(0,12,10,0.55)');
  g.fillStyle = v;
  g.fillRect(0, 0, W, H);
  g.fillStyle = 'rgba(20,90,80,0.10)';
  g.fillRect(0, 0, W, H);
  floor = frozen(c, floor);
}

function paintNight() {
  const W = S.W;
  const H = S.H;
  const c = offscreen(W, H);
  const g = c.getContext('2d');
  g.fillStyle = 'rgba(4,10,28,0.58)';
  g.fillRect(0, 0, W, H);
  const mx = W * 0.78;
  const my = H * 0.24;
  const r = Math.min(W, H) * 0.32;
  const moon = g.createRadialGradient(mx, my, 0, mx, my, r);
  moon.addColorStop(0, 'rgba(235,230,190,0.30)');
  moon.addColorStop(0.15, 'rgba(210,215,190,0.14)');
  moon.addColorStop(1, 'rgba(0,0,0,0)');
  g.globalCompositeOperation = 'destination-out';
  g.fillStyle = moon;
  g.fillRect(mx - r, my - r, 2 * r, 2 * r);
  g.globalCompositeOperation = 'source-over';
  g.fillStyle = moon;
  g.fillRect(mx - r, my - r, 2 * r, 2 * r);
  nightLayer = frozen(c, nightLayer);
}

function paintSprites() {
  const s = 256;
  let c = offscreen(s, s);
  let g = c.getContext('2d');
  let rg = g.createRadialGradient(s / 2, s / 2, 0, s / 2, s / 2, s / 2);
  rg.addColorStop(0, 'rgba(235,242,240,0.55)');
  rg.addColorStop(1, 'rgba(235,242,240,0)');
  g.fillStyle = rg;
  g.fillRect(0, 0, s, s);
  fogSprite = frozen(c);
  c = offscreen(s, s);
  g = c.getContext('2d');
  rg = g.createRadialGradient(s / 2, s / 2, 0, s / 2, s / 2, s / 2);
  rg.addColorStop(0, 'rgba(0,10,18,0.30)');
  rg.addColorStop(1, 'rgba(0,10,18,0)');
  g.fillStyle = rg;
  g.fillRect(0, 0, s, s);
  cloudSprite = frozen(c);
  c = offscreen(64, 64);
  g = c.getContext('2d');
  rg = g.createRadialGradient(32, 32, 0, 32, 32, 32);
  rg.addColorStop(0, 'rgba(240,255,160,1)');
  rg.addColorStop(0.25, 'rgba(210,240,120,0.55)');
  rg.addColorStop(1, 'rgba(210,240,120,0)');
  g.fillStyle = rg;
  g.fillRect(0, 0, 64, 64);
  glowSprite = frozen(c);
}

function drawLeaf(g, x, y, r, rot, color) {
  g.save();
  g.translate(x, y);
  g.rotate(rot);
  g.beginPath();
  g.moveTo(-r, 0);
  g.quadraticCurveTo(0, -r * 0.55, r, 0);
  g.quadraticCurveTo(0, r * 0.55, -r, 0);
  g.fillStyle = color;
  g.fill();
  g.restore();
}

// A floating lotus pad drawn into its own small canvas: once per pad, never per frame.
function padSprite(r, kind, withered) {
  const pad = Math.ceil(r * 2.4);
  const c = offscreen(pad * S.dpr, pad * S.dpr);
  const g = c.getContext('2d');
  g.setTransform(S.dpr, 0, 0, S.dpr, 0, 0);
  g.translate(pad / 2, pad / 2);
  const imgs = kind === 'flower' ? ART.flowers : kind === 'seedpod' ? (ART.seedpod ? [ART.seedpod] : []) : ART.leaves;
  if (imgs.length) {
    const img = imgs[Math.floor(Math.random() * imgs.length)];
    const size = kind === 'leaf' ? r * 2.2 : r * 1.5;
    g.drawImage(img, -size / 2, -size / 2, size, size);
    if (withered && kind === 'leaf') {
      g.globalCompositeOperation = 'source-atop';
      g.fillStyle = 'rgba(120,90,40,0.45)';
      g.fillRect(-pad / 2, -pad / 2, pad, pad);
    }
    return { canvas: c, size: pad };
  }
  if (kind === 'leaf') {
    const grad = g.createRadialGradient(-r * 0.2, -r * 0.2, r * 0.1, 0, 0, r);
    grad.addColorStop(0, withered ? '#9b8c4c' : '#5fa65a');
    grad.addColorStop(0.7, withered ? '#7a6a36' : '#3f8443');
    grad.addColorStop(1, withered ? '#5a4a24' : '#2b6a35');
    g.fillStyle = grad;
    g.beginPath();
    g.moveTo(0, 0);
    g.arc(0, 0, r, 0.12, TAU - 0.12);
    g.closePath();
    g.fill();
    g.strokeStyle = withered ? 'rgba(60,40,10,0.35)' : 'rgba(20,60,25,0.35)';
    g.lineWidth = 1.4;
    g.stroke();
    g.strokeStyle = 'rgba(220,255,200,0.22)';
    g.lineWidth = 1;
    for (let i = 1; i < 12; i++) {
      const a = 0.12 + (i / 12) * (TAU - 0.24);
      g.beginPath();
      g.moveTo(0, 0);
      g.quadraticCurveTo(Math.cos(a - 0.1) * r * 0.5, Math.sin(a - 0.1) * r * 0.5, Math.cos(a) * r * 0.92, Math.sin(a) * r * 0.92);
      g.stroke();
    }
    g.fillStyle = 'rgba(255,255,255,0.08)';
    g.beginPath();
    g.ellipse(-r * 0.3, -r * 0.35, r * 0.45, r * 0.22, -0.6, 0, TAU);
    g.fill();
  } else if (kind === 'flower') {
    drawLotusFlower(g, r * 0.62);
  } else {
    g.fillStyle = '#8a7a3e';
    g.beginPath();
    g.arc(0, 0, r * 0.45, 0, TAU);
    g.fill();
    g.fillStyle = '#4d4220';
    for (let i = 0; i < 7; i++) {
      const a = (i / 7) * TAU;
      g.beginPath();
      g.arc(Math.cos(a) * r * 0.24, Math.sin(a) * r * 0.24, r * 0.06, 0, TAU);
      g.fill();
    }
  }
  return { canvas: c, size: pad };
}

function drawLotusFlower(g, r) {
  for (let layer = 0; layer < 3; layer++) {
    const n = 8 - layer * 2;
    const pr = r * (1 - layer * 0.26);
    for (let i = 0; i < n; i++) {
      const a = (i / n) * TAU + layer * 0.4;
      g.save();
      g.rotate(a);
      const pg = g.createLinearGradient(0, 0, pr, 0);
      pg.addColorStop(0, '#fff6f4');
      pg.addColorStop(0.6, '#f7c6d0');
      pg.addColorStop(1, '#e48aa3');
      g.fillStyle = pg;
      g.beginPath();
      g.moveTo(0, 0);
      g.quadraticCurveTo(pr * 0.5, -pr * 0.38, pr, 0);
      g.quadraticCurveTo(pr * 0.5, pr * 0.38, 0, 0);
      g.fill();
      g.restore();
    }
  }
  g.fillStyle = '#f2cf4a';
  g.beginPath();
  g.arc(0, 0, r * 0.18, 0, TAU);
  g.fill();
}

function buildPads() {
  const W = S.W;
  const H = S.H;
  const winter = S.season === 'winter';
  const count = clamp(Math.round((W * H) / 190000), 4, 11) - (winter ? 2 : 0);
  const rngPad = seeded(97);
  S.pads = [];
  for (let i = 0; i < count; i++) {
    // Pads gather in loose clusters near the edges, leaving open water in the middle.
    const side = i % 4;
    const u = rngPad();
    const x = side === 0 ? rnd(0.04, 0.22) * W : side === 1 ? rnd(0.78, 0.96) * W : u * W;
    const y = side === 2 ? rnd(0.05, 0.2) * H : side === 3 ? rnd(0.8, 0.95) * H : u * H;
    const r = rnd(34, 60) * clamp(Math.min(W, H) / 800, 0.7, 1.6);
    const pad = { x, y, r, rot: rnd(0, TAU), ph: rnd(0, TAU), sprite: padSprite(r, 'leaf', winter), flower: null };
    const flowerChance = S.season === 'summer' ? 0.6 : S.season === 'spring' ? 0.3 : S.season === 'autumn' ? 0.15 : 0;
    if (Math.random() < flowerChance) pad.flower = { sprite: padSprite(r * 0.8, 'flower'), dx: rnd(-0.3, 0.3) * r, dy: rnd(-0.3, 0.3) * r };
    else if (S.season !== 'summer' && Math.random() < 0.35) pad.flower = { sprite: padSprite(r * 0.7, 'seedpod'), dx: rnd(-0.4, 0.4) * r, dy: rnd(-0.4, 0.4) * r };
    pad.composed = composePad(pad);
    pad.turned = [];
    S.pads.push(pad);
  }
}

// The pad with its flower, turned once into one picture: a frame then draws one picture, swaying,
// instead of turning and filtering two.
function composePad(pad) {
  const size = Math.ceil(pad.r * 2.8);
  const c = offscreen(size * S.dpr, size * S.dpr);
  const g = c.getContext('2d');
  g.setTransform(S.dpr, 0, 0, S.dpr, 0, 0);
  g.translate(size / 2, size / 2);
  g.rotate(pad.rot);
  const sp = pad.sprite;
  g.drawImage(sp.canvas, -sp.size / 2, -sp.size / 2, sp.size, sp.size);
  if (pad.flower) {
    const fs = pad.flower.sprite;
    g.rotate(-pad.rot * 0.5);
    g.drawImage(fs.canvas, pad.flower.dx - fs.size / 2, pad.flower.dy - fs.size / 2, fs.size, fs.size);
  }
  return { canvas: frozen(c), size };
}

// A pad sways by up to SWAY_RAD, slowly (a swing takes about a minute). Turning a picture costs the
// software rasteriser several times a plain copy, so each pad keeps its picture turned to the two
// latest steps of SWAY_STEP (half a pixel at the rim) and a frame copies one at whole pixels.
const SWAY_RAD = 0.08;
const SWAY_STEP = 0.006;

function swayed(pad) {
  const step = Math.round((Math.sin(pad.ph * 0.6) * SWAY_RAD) / SWAY_STEP);
  const kept = pad.turned.find((p) => p.step === step);
  if (kept) return kept;
  const { canvas: src, size } = pad.composed;
  const dropped = pad.turned.length >= 2 ? pad.turned.shift() : null;
  const c = offscreen(src.width, src.height);
  const g = c.getContext('2d');
  g.translate(c.width / 2, c.height / 2);
  g.rotate(step * SWAY_STEP);
  g.drawImage(src, -src.width / 2, -src.height / 2);
  const got = { canvas: frozen(c, dropped && dropped.canvas), size, step, turn: step * SWAY_STEP };
  pad.turned.push(got);
  return got;
}

// Fish "k7" keeps its variety, size and patches from one start to the next.
function makeFish(i) {
  const { rng: r, style } = pondKoiSeed(i);
  const k = createKoi({
    id: 'k' + i, rng: r, width: S.W, height: S.H, style,
    len: (66 + r() * 50) * clamp(Math.min(S.W, S.H) / 800, 0.75, 1.5),
  });
  k.rng = Math.random;
  k.x = rnd(0.1, 0.9) * S.W;
  k.y = rnd(0.12, 0.88) * S.H;
  k.index = i;
  return k;
}

function makeCustomFish(cf) {
  const style = { id: 'custom', body: cf.body, spot: cf.spot, accent: cf.spot, spots: 'patches' };
  const k = createKoi({ id: 'custom', width: S.W, height: S.H, style, spots: [], bodyW: cf.bodyW / 100, tailLen: cf.tailLen / 100, len: 96 });
  k.index = -1;
  k.customKey = cf.texture;
  if (S.texture && S.texture.key === cf.texture) k.texture = S.texture.bitmap;
  return k;
}

// The pond swims exactly "k0" … "k{want-1}", the fish the settings page lists: fewer fish drops the
// highest numbers, more fish adds the missing ones. `cf`: the user's drawn fish, or null.
function syncFish(want, cf) {
  const plain = S.fish.filter((k) => k.id !== 'custom' && k.index < want);
  const have = new Set(plain.map((k) => k.index));
  for (let i = 0; i < want; i++) if (!have.has(i)) plain.push(makeFish(i));
  let custom = S.fish.find((k) => k.id === 'custom') || null;
  if (!cf) custom = null;
  else if (!custom || custom.customKey !== cf.texture || custom.style.body !== cf.body) custom = makeCustomFish(cf);
  S.fish = custom ? plain.concat(custom) : plain;
  // Deeper fish first, so shallow ones swim over them.
  S.fish.sort((a, b) => b.depth - a.depth);
}

function addRipple(x, y, r, a, v) {
  if (S.ripples.length >= 60) S.ripples.shift();
  S.ripples.push({ x, y, r, a, v });
}

function feed(x, y) {
  const n = 5 + Math.floor(Math.random() * 3);
  for (let i = 0; i < n; i++) {
    if (S.pellets.length >= 80) S.pellets.shift();
    S.pellets.push({ x: x + rnd(-16, 16), y: y + rnd(-16, 16), r: rnd(2.6, 4), life: 14, age: 0, bob: rnd(0, TAU), alive: true });
  }
  addRipple(x, y, 4, 0.8, 60);
  addRipple(x, y, 2, 0.5, 38);
  if (S.waterFx) {
    for (let i = 0; i < 12; i++) {
      const a = rnd(0, TAU);
      const v = rnd(40, 120);
      S.splashes.push({ x, y, vx: Math.cos(a) * v, vy: Math.sin(a) * v, life: rnd(0.35, 0.7), age: 0, r: rnd(1.2, 2.6) });
    }
    if (S.splashes.length > 120) S.splashes.splice(0, S.splashes.length - 120);
  }
}

function stepWeather(dt) {
  const kind = S.weatherKind;
  if (kind === 'rain') {
    const rate = 26 * dt * (S.W * S.H) / (1280 * 720);
    for (let n = Math.floor(rate + Math.random()); n > 0; n--) addRipple(Math.random() * S.W, Math.random() * S.H, 1, 0.55, rnd(16, 28));
  }
  if (kind === 'snow') {
    while (S.flakes.length < 90) S.flakes.push({ x: Math.random() * S.W, y: Math.random() * S.H, r: rnd(1.2, 3.2), vx: rnd(-8, 8), vy: rnd(12, 30), life: rnd(4, 12), ph: rnd(0, TAU) });
  } else if (S.flakes.length) S.flakes.length = 0;
  for (let i = S.flakes.length - 1; i >= 0; i--) {
    const f = S.flakes[i];
    f.ph += dt;
    f.x += (f.vx + Math.sin(f.ph) * 6) * dt;
    f.y += f.vy * dt;
    f.life -= dt;
    if (f.life <= 0 || f.y > S.H + 4) { S.flakes[i] = S.flakes[S.flakes.length - 1]; S.flakes.pop(); }
  }
}

const PETAL_COLORS = { spring: ['#f8c9d4', '#f3b3c4', '#fde3ea'], autumn: ['#d9772b', '#c2451f', '#e6a33a', '#b5582a'], summer: ['#e9f5c8'], winter: ['#e6eef0'] };

function stepPetals(dt) {
  const want = S.season === 'spring' || S.season === 'autumn' ? 18 : S.season === 'summer' ? 4 : 0;
  if (S.petals.length < want && Math.random() < dt * 0.8) {
    const cols = PETAL_COLORS[S.season];
    S.petals.push({ x: Math.random() * S.W, y: Math.random() * S.H, rot: rnd(0, TAU), vr: rnd(-0.2, 0.2), vx: rnd(-5, 5), vy: rnd(-3, 3),
      r: S.season === 'autumn' ? rnd(7, 12) : rnd(4, 7), color: cols[Math.floor(Math.random() * cols.length)], life: rnd(40, 90), age: 0 });
  }
  for (let i = S.petals.length - 1; i >= 0; i--) {
    const p = S.petals[i];
    p.age += dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.rot += p.vr * dt;
    if (p.age > p.life || S.petals.length > want) { S.petals[i] = S.petals[S.petals.length - 1]; S.petals.pop(); }
  }
}

function stepFireflies(dt) {
  const want = S.nightMix > 0.5 && S.weatherKind !== 'rain' && S.weatherKind !== 'snow' ? 14 : 0;
  if (S.fireflies.length < want && Math.random() < dt * 0.9) {
    S.fireflies.push({ x: Math.random() * S.W, y: Math.random() * S.H, ph: rnd(0, TAU), life: rnd(8, 16), s: rnd(0.6, 1.2) });
  }
  for (let i = S.fireflies.length - 1; i >= 0; i--) {
    const f = S.fireflies[i];
    f.life -= dt;
    f.ph += dt * 1.1;
    f.x += 14 * Math.sin(f.ph) * dt;
    f.y += 10 * Math.cos(f.ph * 0.7) * dt;
    if (f.life <= 0 || (want === 0 && Math.random() < dt)) { S.fireflies[i] = S.fireflies[S.fireflies.length - 1]; S.fireflies.pop(); }
  }
}

function stepEgret(dt) {
  S.scare.length = 0;
  if (!S.egretOn || S.nightMix > 0.5 || S.weatherKind === 'rain' || S.weatherKind === 'snow') { S.egret = null; return; }
  if (!S.egret) {
    S.egretWait -= dt;
    if (S.egretWait > 0) return;
    S.egretWait = rnd(60, 150);
    const fromLeft = Math.random() < 0.5;
    const y0 = rnd(0.15, 0.85) * S.H;
    S.egret = { x: fromLeft ? -120 : S.W + 120, y: y0, vx: (fromLeft ? 1 : -1) * rnd(160, 220), vy: rnd(-30, 30), ph: 0 };
  }
  const e = S.egret;
  e.x += e.vx * dt;
  e.y += e.vy * dt;
  e.ph += dt * 7;
  // The bird's shadow falls below and beside it; the fish flee the shadow, not the bird.
  S.scare.push({ x: e.x + 60, y: e.y + 90, r: 170 });
  if (e.x < -200 || e.x > S.W + 200) S.egret = null;
}

function update(dt) {
  S.t += dt;
  const p = S.pointer;
  const idle = S.t - p.lastMove;
  p.moving = p.seen && idle < MOVE_CALM_S;
  p.resting = p.seen && idle >= MOVE_CALM_S && idle < REST_MAX_S;

  const targetNight = S.night ? 1 : 0;
  S.nightMix += (targetNight - S.nightMix) * Math.min(1, 0.6 * dt);
  if (Math.abs(targetNight - S.nightMix) < 0.002) S.nightMix = targetNight;

  stepEgret(dt);
  const world = { width: S.W, height: S.H, t: S.t, pointer: p, pellets: S.pellets, fish: S.fish, scare: S.scare };
  for (const k of S.fish) {
    const ate = stepKoi(k, world, dt);
    if (ate) {
      addRipple(ate.x, ate.y, 2, 0.6, 30);
      S.ate.push(k.id);
    }
  }
  for (let i = S.pellets.length - 1; i >= 0; i--) {
    const f = S.pellets[i];
    f.age += dt;
    f.bob += dt * 1.4;
    f.x += Math.sin(f.bob * 0.7) * 2 * dt;
    if (!f.alive || f.age >= f.life) { S.pellets.splice(i, 1); }
  }
  for (let i = S.ripples.length - 1; i >= 0; i--) {
    const r = S.ripples[i];
    r.r += r.v * dt;
    r.a -= 0.75 * dt;
    if (r.a <= 0 || r.r > 140) { S.ripples[i] = S.ripples[S.ripples.length - 1]; S.ripples.pop(); }
  }
  for (let i = S.splashes.length - 1; i >= 0; i--) {
    const s = S.splashes[i];
    s.age += dt;
    s.x += s.vx * dt;
    s.y += s.vy * dt;
    s.vx *= 1 - 2.5 * dt;
    s.vy *= 1 - 2.5 * dt;
    if (s.age >= s.life) { S.splashes[i] = S.splashes[S.splashes.length - 1]; S.splashes.pop(); }
  }
  for (const pad of S.pads) {
    pad.ph += dt * 0.15;
  }
  stepWeather(dt);
  stepPetals(dt);
  stepFireflies(dt);
}

// The pads' shadows are one fill, as every separate fill costs the software rasteriser its own pass.
function drawPads(shadowPass) {
  if (shadowPass) ctx.beginPath();
  for (const pad of S.pads) {
    const x = pad.x + Math.sin(pad.ph) * 6;
    const y = pad.y + Math.cos(pad.ph * 0.8) * 4;
    if (shadowPass) {
      const cx = x + pad.r * 0.25;
      const cy = y + pad.r * 0.35;
      ctx.moveTo(cx + pad.r * 0.98, cy);
      ctx.ellipse(cx, cy, pad.r * 0.98, pad.r * 0.94, 0, 0, TAU);
      continue;
    }
    const { canvas, size, turn } = swayed(pad);
    pad.drawnTurn = turn;
    const px = (v) => Math.round(v * S.dpr) / S.dpr;
    ctx.drawImage(canvas, px(x - size / 2), px(y - size / 2), size, size);
  }
  if (shadowPass) {
    ctx.fillStyle = 'rgba(0,10,8,0.22)';
    ctx.fill();
  }
}

function drawEgret(e) {
  const flap = Math.sin(e.ph);
  const dir = e.vx > 0 ? 0 : Math.PI;
  // Shadow first, on the floor below.
  for (const [ox, oy, color, sc] of [[60, 90, 'rgba(0,10,8,0.28)', 1], [0, 0, '#f7f7f2', 1]]) {
    ctx.save();
    ctx.translate(e.x + ox, e.y + oy);
    ctx.rotate(dir);
    ctx.scale(sc, sc);
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.ellipse(0, 0, 26, 7, 0, 0, TAU);
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(-6, 0);
    ctx.quadraticCurveTo(-14, -40 * flap - 10, -30, -62 * flap - 6);
    ctx.quadraticCurveTo(4, -30 * flap, 12, 0);
    ctx.moveTo(-6, 0);
    ctx.quadraticCurveTo(-14, 40 * flap + 10, -30, 62 * flap + 6);
    ctx.quadraticCurveTo(4, 30 * flap, 12, 0);
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(24, -2);
    ctx.lineTo(44, 0);
    ctx.lineTo(24, 2);
    ctx.fill();
    if (color !== '#f7f7f2') { ctx.restore(); continue; }
    ctx.fillStyle = '#e2b33a';
    ctx.beginPath();
    ctx.moveTo(44, -1.2);
    ctx.lineTo(54, 0);
    ctx.lineTo(44, 1.2);
    ctx.fill();
    ctx.restore();
  }
}

function render() {
  const W = S.W;
  const H = S.H;
  ctx.setTransform(S.dpr, 0, 0, S.dpr, 0, 0);
  if (floor) ctx.drawImage(floor, 0, 0, W, H);
  else { ctx.fillStyle = '#0f3529'; ctx.fillRect(0, 0, W, H); }

  drawPads(true);
  for (const k of S.fish) drawKoi(ctx, k);

  // Food floats on the surface.
  ctx.fillStyle = '#8a5a2b';
  for (const f of S.pellets) {
    const a = Math.min(1, (f.life - f.age) / 2);
    ctx.globalAlpha = a;
    ctx.beginPath();
    ctx.arc(f.x, f.y + Math.sin(f.bob) * 0.8, f.r, 0, TAU);
    ctx.fill();
  }
  ctx.fillStyle = '#c99a5b';
  for (const f of S.pellets) {
    ctx.globalAlpha = Math.min(1, (f.life - f.age) / 2);
    ctx.beginPath();
    ctx.arc(f.x - f.r * 0.3, f.y - f.r * 0.3 + Math.sin(f.bob) * 0.8, f.r * 0.4, 0, TAU);
    ctx.fill();
  }
  ctx.globalAlpha = 1;

  drawPads(false);
  for (const p of S.petals) {
    ctx.globalAlpha = Math.min(1, p.age / 2, (p.life - p.age) / 3);
    if (S.season === 'autumn') drawLeaf(ctx, p.x, p.y, p.r, p.rot, p.color);
    else { ctx.fillStyle = p.color; ctx.beginPath(); ctx.ellipse(p.x, p.y, p.r, p.r * 0.6, p.rot, 0, TAU); ctx.fill(); }
  }
  ctx.globalAlpha = 1;

  ctx.lineWidth = 1.3;
  ctx.strokeStyle = 'rgb(235,250,245)';
  for (const r of S.ripples) {
    ctx.globalAlpha = Math.max(0, r.a) * 0.55;
    ctx.beginPath();
    ctx.arc(r.x, r.y, r.r, 0, TAU);
    ctx.stroke();
    if (r.r > 10) {
      ctx.globalAlpha = Math.max(0, r.a) * 0.25;
      ctx.beginPath();
      ctx.arc(r.x, r.y, r.r * 0.72, 0, TAU);
      ctx.stroke();
    }
  }
  ctx.fillStyle = 'rgb(235,250,245)';
  for (const s of S.splashes) {
    ctx.globalAlpha = 1 - s.age / s.life;
    ctx.beginPath();
    ctx.arc(s.x, s.y, s.r, 0, TAU);
    ctx.fill();
  }
  ctx.globalAlpha = 1;

  const kind = S.weatherKind;
  if (kind === 'cloudy' || kind === 'overcast' || kind === 'rain') {
    const n = kind === 'cloudy' ? 3 : 5;
    const size = Math.max(W, H) * 0.7;
    for (let i = 0; i < n; i++) {
      const x = ((S.t * 12 + i * W * 0.45) % (W + size)) - size / 2;
      const y = H * (0.2 + 0.6 * ((i * 0.37) % 1));
      ctx.drawImage(cloudSprite, x - size / 2, y - size / 2, size, size);
    }
    if (kind !== 'cloudy') { ctx.fillStyle = kind === 'rain' ? 'rgba(10,20,30,0.22)' : 'rgba(20,30,40,0.16)'; ctx.fillRect(0, 0, W, H); }
  }
  if (kind === 'fog') {
    ctx.fillStyle = 'rgba(215,228,228,0.16)';
    ctx.fillRect(0, 0, W, H);
    const size = Math.max(W, H) * 0.6;
    for (let i = 0; i < 4; i++) {
      const x = ((S.t * 8 + i * W * 0.33) % (W + size)) - size / 2;
      ctx.drawImage(fogSprite, x - size / 2, H * (0.15 + i * 0.22) - size / 2, size, size);
    }
  }
  if (S.flakes.length) {
    ctx.fillStyle = 'rgba(250,252,255,0.9)';
    for (const f of S.flakes) {
      ctx.globalAlpha = Math.min(1, f.life);
      ctx.beginPath();
      ctx.arc(f.x, f.y, f.r, 0, TAU);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
  }
  if (S.egret) drawEgret(S.egret);

  if (S.nightMix > 0.001 && nightLayer) {
    ctx.globalAlpha = S.nightMix;
    ctx.drawImage(nightLayer, 0, 0, W, H);
    ctx.globalAlpha = 1;
  }
  if (S.fireflies.length) {
    ctx.globalCompositeOperation = 'lighter';
    for (const f of S.fireflies) {
      const gl = 0.5 + 0.5 * Math.sin(f.ph * 2.4);
      const r = (5 + 7 * gl) * f.s;
      ctx.globalAlpha = Math.min(1, f.life) * (0.4 + 0.6 * gl);
      ctx.drawImage(glowSprite, f.x - r, f.y - r, 2 * r, 2 * r);
    }
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
  }
}

// The fish keep their place in proportion when the pond changes size.
function resize(W, H, dpr) {
  if (S.sized) {
    const sx = W / S.W;
    const sy = H / S.H;
    for (const k of S.fish) { k.x *= sx; k.y *= sy; k.tx *= sx; k.ty *= sy; }
  }
  S.W = W; S.H = H; S.dpr = dpr;
  ctx.canvas.width = Math.round(W * dpr);
  ctx.canvas.height = Math.round(H * dpr);
  S.sized = true;
  paintFloor();
  paintNight();
  buildPads();
}

// What the page asks for: the scene's settings, already resolved to what the scene draws.
function applyScene(m) {
  const themeChanged = m.bgTheme !== S.bgTheme;
  const seasonChanged = m.season !== S.season;
  S.bgTheme = m.bgTheme;
  S.season = m.season;
  S.waterFx = m.waterFx;
  S.egretOn = m.egret;
  S.night = m.night;
  S.weatherKind = m.weather;
  if (!S.settled) { S.nightMix = S.night ? 1 : 0; S.settled = true; }
  if (S.sized && themeChanged) paintFloor();
  if (S.sized && seasonChanged) buildPads();
  syncFish(m.want, m.custom);
}

// One of the page's frames (its time in ms): a step now, a drawing at the worker's next frame.
function pageFrame(now) {
  const real = S.last ? (now - S.last) / 1000 : 1 / 60;
  S.last = now;
  S.steps += 1;
  update(clamp(real, 0, 0.05));
  if (S.drawPending || !S.sized) return;
  S.drawPending = true;
  S.port.requestAnimationFrame(draw);
}

function draw() {
  S.drawPending = false;
  const t0 = performance.now();
  const slow = watchSpeed(S.last);
  render();
  S.drawn += 1;
  S.frameTimes.push(performance.now() - t0);
  if (S.frameTimes.length > FRAME_TIMES_KEPT) S.frameTimes.shift();
  const fish = S.fish.map((k) => [k.id, k.x, k.y, k.heading, k.len, k.bodyW]);
  S.port.postMessage({ kind: 'frame', drawn: S.drawn, t: S.t, nightMix: S.nightMix, fish, ate: S.ate, slow });
  S.ate = [];
  for (const m of S.asks.splice(0)) reply(m);
}

// The page time between two drawn frames: a scene that stays behind for SLOW_SPAN_S says so, once per span.
function watchSpeed(now) {
  const real = S.lastDrawn ? (now - S.lastDrawn) / 1000 : 0;
  S.lastDrawn = now;
  S.slow = real > SLOW_FRAME_S ? S.slow + Math.min(real, 0.5) : Math.max(0, S.slow - real);
  if (S.slow < SLOW_SPAN_S) return false;
  S.slow = 0;
  return true;
}

// The page's questions about the scene (its test view), answered from the scene itself.
function answer(what) {
  switch (what) {
    case 'fish': return S.fish.map((k) => ({ id: k.id, style: k.style.id, x: k.x, y: k.y, len: k.len, heading: k.heading, textured: !!k.texture }));
    case 'pellets': return S.pellets.filter((f) => f.alive).length;
    case 'pads': return S.pads.map((p) => ({ x: p.x, y: p.y, turn: p.drawnTurn }));
    case 'pointer': return { x: S.pointer.x, y: S.pointer.y };
    case 'frames': return { steps: S.steps, drawn: S.drawn, t: S.t };
    case 'frameTimes': return S.frameTimes.slice();
    default: return null;
  }
}

function reply(m) {
  S.port.postMessage({ kind: 'answer', id: m.id, value: answer(m.what) });
}

function onSceneMessage(m) {
  switch (m.kind) {
    case 'init':
      ctx = m.canvas.getContext('2d', { alpha: false });
      S.W = m.W; S.H = m.H; S.dpr = m.dpr;
      paintSprites();
      break;
    case 'size': resize(m.W, m.H, m.dpr); break;
    case 'scene': applyScene(m); break;
    case 'frame': pageFrame(m.time); break;
    case 'restart': S.last = 0; S.lastDrawn = 0; break;
    case 'pointer': {
      const p = S.pointer;
      p.x = m.x; p.y = m.y; p.seen = true;
      if (m.moved) p.lastMove = S.t;
      break;
    }
    case 'feed': feed(m.x, m.y); break;
    case 'scroll':
      addRipple(m.x, m.y, 3, 0.6, 50);
      for (const k of S.fish) {
        if (Math.hypot(k.x - m.x, k.y - m.y) < 160) k.turnRate += Math.sign(m.delta) * 1.5;
      }
      break;
    case 'art':
      ART.leaves = m.leaves; ART.flowers = m.flowers; ART.seedpod = m.seedpod;
      if (S.sized) buildPads();
      break;
    case 'slate':
      ART.slate = m.bitmap;
      if (S.sized && S.bgTheme === 'slate') paintFloor();
      break;
    case 'texture': {
      S.texture = { key: m.key, bitmap: m.bitmap };
      const k = S.fish.find((f) => f.id === 'custom' && f.customKey === m.key);
      if (k) k.texture = m.bitmap;
      break;
    }
    // A question waits for the drawing of what came before it.
    case 'ask': if (S.drawPending) S.asks.push(m); else reply(m); break;
    default: break;
  }
}

// Runs the scene in the worker whose global scope is `port`.
export function runPondScene(port) {
  S = {
    port, W: 1, H: 1, dpr: 1, sized: false, settled: false,
    t: 0, last: 0, lastDrawn: 0, slow: 0, steps: 0, drawn: 0, drawPending: false, frameTimes: [],
    bgTheme: '', season: '', waterFx: true, egretOn: false, night: false, nightMix: 0, weatherKind: null,
    fish: [], pellets: [], ripples: [], splashes: [], petals: [], flakes: [], fireflies: [], pads: [],
    scare: [], egret: null, egretWait: 40, ate: [], asks: [], texture: null,
    pointer: { x: -1e4, y: -1e4, moving: false, resting: false, lastMove: -1e9, seen: false },
  };
  port.onmessage = ({ data }) => onSceneMessage(data);
}
