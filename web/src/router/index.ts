import { createRouter, createWebHashHistory } from 'vue-router'
import LoginView from '@/views/login/LoginView.vue'
import { withFeedback } from '@/composables/feedback'

// The accounts page is the main window's first view and comes with the first chunk; the other
// views load when they are entered (the floating ball's in its own window), with the library's
// messages and message boxes, which they use directly.
const router = createRouter({
  history: createWebHashHistory(),
  routes: [
    { path: '/', name: 'Login', component: LoginView },
    { path: '/mainApp', name: 'MainApp', component: withFeedback(() => import('@/views/main/MainAppView.vue')) },
    { path: '/float', name: 'float', component: withFeedback(() => import('@/views/float/FloatBallView.vue')) },
  ],
})

router.beforeEach(() => true)

export default router
